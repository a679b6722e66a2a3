/*
 * Lays a tint view over a visual effect and keeps it as large as the effect view. Use create to
 * make one, since the constructor alone does not add the tint view as a subview.
 */
#include "KZVisualEffectView.h"

#include "TKColor.h"

KZVisualEffectView::KZVisualEffectView(std::shared_ptr<TKVisualEffect> effect)
    : TKVisualEffectView(std::move(effect))
    , _tintView(std::make_shared<TKView>())
{
}

std::shared_ptr<KZVisualEffectView> KZVisualEffectView::create(std::shared_ptr<TKVisualEffect> effect)
{
    auto view = std::make_shared<KZVisualEffectView>(std::move(effect));
    view->addSubview(view->_tintView);
    return view;
}

std::shared_ptr<KZVisualEffectView> KZVisualEffectView::ultraLightTintView()
{
    auto view = create(TKBlurEffect::effectWithStyle(TKBlurEffectStyleLight));
    // White at 0.82 opacity lets 18 percent of the blur show through.
    view->tintView()->setBackgroundColor(TKColor::colorWithWhite(1, 0.82));
    return view;
}

void KZVisualEffectView::layoutSubviews()
{
    TKVisualEffectView::layoutSubviews();
    if (_tintView) {
        _tintView->setFrame(bounds());
    }
}
