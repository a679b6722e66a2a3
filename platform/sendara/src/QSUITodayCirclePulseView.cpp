/*
 * Draws a filled circle with a day label image centred in it and animates a short pulse. The label
 * view is a child of the circle view, so scaling the circle scales the label with it. Setters mark
 * the layout as stale, and the layout pass derives both frames from the diameter and the image
 * size.
 */
#include "QSUITodayCirclePulseView.h"

#include "TKColor.h"

#include <utility>

namespace {

constexpr double growDuration = 0.12;
constexpr double settleDuration = 0.45;
constexpr double settleDamping = 0.45;

} // namespace

QSUITodayCirclePulseView::QSUITodayCirclePulseView(const TKRect& frame)
    : TKView(frame)
    , _circleView(std::make_shared<TKView>())
    , _dayLabelView(std::make_shared<TKView>())
{
    setUserInteractionEnabled(false);
    setBackgroundColor(TKColor::clearColor());
    _circleView->setBackgroundColor(TKColor::systemRedColor());
    _circleView->layer().setMasksToBounds(true);
    _dayLabelView->setBackgroundColor(TKColor::clearColor());
}

std::shared_ptr<QSUITodayCirclePulseView> QSUITodayCirclePulseView::create(const TKRect& frame)
{
    std::shared_ptr<QSUITodayCirclePulseView> view(new QSUITodayCirclePulseView(frame));
    // The constructor only configures the two child views; they are attached here, once a shared
    // pointer owns the view.
    view->addSubview(view->_circleView);
    view->_circleView->addSubview(view->_dayLabelView);
    return view;
}

void QSUITodayCirclePulseView::setCircleDiameter(double diameter)
{
    _circleDiameter = diameter;
    setNeedsLayout();
}

void QSUITodayCirclePulseView::setDayLabelContent(TKImageRef content)
{
    _dayLabelView->layer().setContents(std::move(content));
    setNeedsLayout();
}

void QSUITodayCirclePulseView::layoutSubviews()
{
    TKView::layoutSubviews();
    const TKRect area = bounds();
    const double diameter = _circleDiameter;
    // Sized through bounds and centre instead of the frame, which keeps the layout separate from
    // the scale transform that a pulse applies.
    _circleView->setBounds(TKRectMake(0, 0, diameter, diameter));
    _circleView->setCenter(TKPointMake(TKRectGetMidX(area), TKRectGetMidY(area)));
    _circleView->layer().setCornerRadius(diameter / 2);
    // The label keeps the image's own size: a 12 by 14 image in a circle of 30 is placed at (9,
    // 8). Without an image the label collapses to zero size.
    const TKImageRef& content = _dayLabelView->layer().contents();
    const TKSize size = content ? content->size() : TKSizeZero;
    _dayLabelView->setFrame(
        TKRectMake((diameter - size.width) / 2, (diameter - size.height) / 2, size.width, size.height));
}

// Runs two chained animations: a quick growth, then a damped spring back to the identity
// transform, started from the first one's completion.
void QSUITodayCirclePulseView::pulse(std::function<void(bool)> completion)
{
    // Pending layout is applied first, so that a new diameter or image is not animated along with
    // the growth.
    layoutIfNeeded();
    const std::weak_ptr<TKView> weakCircle = _circleView;
    TKView::animateWithDuration(
        growDuration, 0, TKViewAnimationOptionCurveEaseOut,
        [&] { _circleView->setTransform(TKAffineTransformMakeScale(pulseScale, pulseScale)); },
        [weakCircle, completion = std::move(completion)](bool finished) mutable {
            const auto circle = weakCircle.lock();
            // The circle is held weakly across the animation. If it has gone, the caller still
            // hears back, with false.
            if (!circle) {
                if (completion) {
                    completion(false);
                }
                return;
            }
            TKView::animateWithDurationUsingSpring(
                settleDuration, 0, settleDamping, 0, 0, [&] { circle->setTransform(TKAffineTransformIdentity); },
                [finished, completion = std::move(completion)](bool settled) {
                    if (completion) {
                        // Reports true only when both the growth and the spring ran to their end.
                        completion(finished && settled);
                    }
                });
        });
}
