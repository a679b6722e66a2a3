/*
 * Helpers for building and measuring views: layout constraints, text direction, animation-free
 * updates, label fitting, image proportions and a bordered button. Label fitting is the one with
 * real logic: it tries ever smaller font factors until each label passes a measuring test.
 */
#include "QSViewAdditions.h"

#include "TKAttributedString.h"
#include "TKButton.h"
#include "TKFont.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKView.h"

#include <algorithm>
#include <limits>

std::vector<std::shared_ptr<TKLayoutConstraint>> qs_addConstraintsWithFormat(const std::shared_ptr<TKView>& view,
    const std::string& format, uint64_t options, const std::map<std::string, std::shared_ptr<TKView>>& views,
    const std::map<std::string, double>& metrics)
{
    auto constraints = TKLayoutConstraint::constraintsWithVisualFormat(format, options, metrics, views);
    if (view) {
        // With a null view the constraints are still returned, but attached to nothing.
        view->addConstraints(constraints);
    }
    return constraints;
}

bool qs_isLeftToRight(const TKView& view)
{
    return view.effectiveUserInterfaceLayoutDirection() == TKUserInterfaceLayoutDirectionLeftToRight;
}

void qs_performWithoutAnimations(const std::function<void()>& actions) { TKView::performWithoutAnimation(actions); }

namespace {

bool labelFits(const TKLabel& label, double factor, double width)
{
    const TKFontRef font = label.font() ? label.font() : TKFont::systemFontOfSize(TKFont::systemFontSize());
    const TKFontRef scaled = font->fontWithSize(font->pointSize() * factor);
    const TKAttributedString text(label.text(), TKTextAttributes(scaled));
    // Zero lines means no limit and becomes a very large count, so the height test below hardly
    // restricts such a label.
    const int64_t lines = label.numberOfLines() > 0 ? label.numberOfLines() : std::numeric_limits<int>::max();
    // A single line is measured unwrapped by its width. Several lines are wrapped at the width and
    // compared by height.
    if (lines == 1) {
        return text.size().width <= width;
    }
    const TKRect bounds = text.boundingRectWithSize(TKSize{width, std::numeric_limits<double>::max()});
    // Half a point of slack absorbs rounding: three lines of height 20 may measure up to 60.5.
    return bounds.size.height <= static_cast<double>(lines) * scaled->lineHeight() + 0.5;
}

} // namespace

// Returns one factor for all labels, so they keep matching sizes. Null labels count as fitting,
// and an empty list gives 1.
double qs_fittingScaleFactorForUILabels(const std::vector<std::shared_ptr<TKLabel>>& labels, double constrainingWidth)
{
    constexpr double smallestFactor = 0.3;
    double factor = 1.0;
    // Steps down by 0.01 from full size, so the first factor that fits is the largest one tried.
    // If none fits, 0.3 is returned although text may still overflow.
    for (; factor > smallestFactor; factor -= 0.01) {
        const bool allFit = std::all_of(labels.begin(), labels.end(),
            [&](const auto& label) { return !label || labelFits(*label, factor, constrainingWidth); });
        if (allFit) {
            return factor;
        }
    }
    return smallestFactor;
}

double qs_scaledImageViewHeightWithScaledWidth(const TKImageView& imageView, double width)
{
    const auto& image = imageView.image();
    // No image or a zero width gives 0 and avoids dividing by zero. Otherwise a 200 by 50 image at
    // width 100 gives 25.
    if (!image || image->size().width <= 0) {
        return 0;
    }
    return width * image->size().height / image->size().width;
}

std::shared_ptr<TKButton> qs_roundRectButtonTintedWithColor(
    const TKColorRef& color, const std::string& title, std::function<void(const std::shared_ptr<TKButton>&)> action)
{
    auto button = TKButton::buttonWithType(TKButtonTypeCustom);
    button->setTitle(title);
    button->setTitleColor(color);
    button->layer().setCornerRadius(8);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(color);
    if (action) {
        button->addAction(
            [action = std::move(action)](
                const std::shared_ptr<TKControl>& sender) { action(std::static_pointer_cast<TKButton>(sender)); },
            TKControlEventTouchUpInside);
    }
    return button;
}
