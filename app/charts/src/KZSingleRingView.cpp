/*
 * Shows one activity ring with a tinted glyph at its centre. The type given at construction picks
 * the glyph and colours, and later selects which percentage of a summary the ring displays.
 * Instances should come from create, which attaches the child views.
 */
#include "KZSingleRingView.h"

#include "QSCorvantaUIFrameworkBundle.h"
#include "QSMetricColors.h"
#include "QSRingGroupController.h"
#include "QSRingsView.h"
#include "TKImage.h"
#include "TKImageView.h"

KZSingleRingView::KZSingleRingView(uint64_t type)
    : TKView(TKRectZero)
    , _imageView(std::make_shared<TKImageView>())
    , _type(type)
{
    const char* glyphs[] = {"arrow_move", "arrow_exercise", "arrow_stand"};
    const std::shared_ptr<const QSMetricColors> colors[]
        = {QSMetricColors::energyColors(), QSMetricColors::briskColors(), QSMetricColors::sedentaryColors()};
    // Guards the three-entry arrays: types 0 to 2 index them, and any other type gets neither
    // glyph nor colours.
    const bool known = type < 3;
    if (known) {
        const auto glyph = QSCorvantaUIImageNamed(glyphs[type]);
        _imageView->setImage(glyph ? glyph->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate) : nullptr);
        _imageView->sizeToFit();
        _imageView->setTintColor(colors[type]->nonGradientTextColor());
    }
    auto group = std::make_shared<QSRingGroupController>(1);
    group->setRingDiameter(80);
    group->setRingThickness(12);
    // The ring starts out as no ring until setActivitySummary supplies a value.
    group->setPercentage(QSRingPercentageValueNoRing, 0, false);
    if (known) {
        group->setTopColor(colors[type]->gradientLightColor(), 0);
        group->setBottomColor(colors[type]->gradientDarkColor(), 0);
    }
    _ringView = std::make_shared<QSRingsView>(std::vector<QSRingGroupControllerRef>{group}, 1);
    _ringView->setPaused(true);
}

// The constructor builds both child views but attaches neither. The ring view is added first, so
// the glyph lies above it.
std::shared_ptr<KZSingleRingView> KZSingleRingView::create(uint64_t type)
{
    auto view = std::make_shared<KZSingleRingView>(type);
    view->addSubview(view->_ringView);
    view->addSubview(view->_imageView);
    return view;
}

void KZSingleRingView::layoutSubviews()
{
    TKView::layoutSubviews();
    _ringView->setFrame(bounds());
    // Needs the ring view's new frame, so it must follow the line that sets it. The glyph keeps
    // the size it got from sizeToFit.
    _imageView->setCenter(_ringView->center());
}

void KZSingleRingView::setActivitySummary(const std::optional<QSActivitySummary>& summary, bool animated)
{
    _activitySummary = summary;
    // Stays in force for an empty summary or an unknown type, so passing no summary clears a ring
    // shown earlier.
    double percentage = QSRingPercentageValueNoRing;
    if (summary) {
        switch (_type) {
        case 0: percentage = summary->activeEnergyCompletionPercentage(); break;
        case 1: percentage = summary->exerciseTimeCompletionPercentage(); break;
        case 2: percentage = summary->standHoursCompletionPercentage(); break;
        default: break;
        }
    }
    _ringView->ringGroups().front()->setPercentage(percentage, 0, animated);
    _ringView->setNeedsDisplay();
}
