/*
 * Switches a search on and off in response to a search bar, and shows a dimming view and the
 * results below that bar. BarHandler turns bar events into calls to setActive and _update, and
 * _update passes them to the results updater. Delegate calls enclose each switch, one before any
 * state changes and one after all the work is done.
 */
#include "TKSearchController.h"

class TKSearchController::BarHandler final : public TKSearchBarDelegate {
public:
    explicit BarHandler(TKSearchController& owner)
        : _owner(owner)
    {
    }
    void searchBarTextDidBeginEditing(TKSearchBar&) override { _owner.setActive(true); }
    void textDidChange(TKSearchBar&, const std::string&) override { _owner._update(); }
    void searchBarCancelButtonClicked(TKSearchBar&) override { _owner.setActive(false); }

private:
    TKSearchController& _owner;
};

TKSearchController::TKSearchController(std::shared_ptr<TKViewController> searchResultsController)
    : _results(std::move(searchResultsController))
{
    _searchBar = TKView::make<TKSearchBar>();
    _handler = std::make_shared<BarHandler>(*this);
    _searchBar->setUnownedDelegate(_handler.get());
}

// The bar is shared and may outlive the controller, so its plain pointer to the handler is
// cleared.
TKSearchController::~TKSearchController() { _searchBar->setUnownedDelegate(nullptr); }

void TKSearchController::_update()
{
    if (auto u = searchResultsUpdater()) u->updateSearchResultsForSearchController(*this);
}

void TKSearchController::setActive(bool active)
{
    // Beginning to edit while already active ends here, so the views are not added a second time.
    if (_active == active) return;
    auto d = delegate();
    if (active) {
        if (d) d->willPresentSearchController(*this);
        _active = true;
        _searchBar->setShowsCancelButton(true, true);
        // The screen the bar sits in: its nearest ancestor that is a controller's view.
        std::shared_ptr<TKView> host;
        // A bar outside any controller's view leaves host empty. The search still becomes active
        // and the updater is called, but no views are added.
        for (auto v = _searchBar->superview(); v; v = v->superview()) {
            if (v->_viewController()) {
                host = v;
                break;
            }
        }
        if (host) {
            // The bar may be nested deeper, so its rectangle is converted to host coordinates.
            // With a host of 320 by 480 and the bar ending at 100, the area below is 320 by 380 at
            // y = 100.
            TKRect bar = _searchBar->convertRectToView(_searchBar->bounds(), host.get());
            TKRect below{
                {0, TKRectGetMaxY(bar)}, {host->bounds().size.width, host->bounds().size.height - TKRectGetMaxY(bar)}};
            if (_obscures) {
                _dimming = TKView::make<TKView>(below);
                _dimming->setBackgroundColor(TKColor::colorWithWhite(0, 0.3));
                host->addSubview(_dimming);
            }
            if (_results) {
                auto v = _results->view();
                v->setFrame(below);
                host->addSubview(v);
            }
        }
        _update();
        if (d) d->didPresentSearchController(*this);
    } else {
        if (d) d->willDismissSearchController(*this);
        _active = false;
        _searchBar->setShowsCancelButton(false, true);
        if (_searchBar->isFirstResponder()) (void)_searchBar->resignFirstResponder();
        // Reaches _update through the bar's delegate call, with _active already false, so the
        // updater sees the search as ended.
        _searchBar->setText("");
        if (_dimming) _dimming->removeFromSuperview();
        _dimming.reset();
        if (_results) {
            // viewIfLoaded is used so that dismissing does not have to ask for a view that was
            // never needed.
            if (auto v = _results->viewIfLoaded()) v->removeFromSuperview();
        }
        _update();
        if (d) d->didDismissSearchController(*this);
    }
}
