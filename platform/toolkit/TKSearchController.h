/*
 * Joins a search bar, an optional results controller and two independent listeners. The updater is
 * passed the controller and not the text, so it reads the current text through searchBar(). The
 * delegate instead hears of the presentation, with separate calls for before and after it starts
 * and ends. `_active` holds whether a search is under way.
 */
#pragma once

#include "TKSearchBar.h"
#include "TKViewController.h"

#include <memory>

class TKSearchController;

class TKSearchResultsUpdating {
public:
    virtual ~TKSearchResultsUpdating() = default;
    // Pure virtual, unlike the delegate's calls below, so every concrete updater has to implement
    // it.
    virtual void updateSearchResultsForSearchController(TKSearchController& searchController) = 0;
};

class TKSearchControllerDelegate {
public:
    virtual ~TKSearchControllerDelegate() = default;
    virtual void willPresentSearchController(TKSearchController&) { }
    virtual void didPresentSearchController(TKSearchController&) { }
    virtual void willDismissSearchController(TKSearchController&) { }
    virtual void didDismissSearchController(TKSearchController&) { }
};

// Owns a search bar; while active it shows the results controller's view over the screen
// that presents it (the nearest ancestor of the bar that is a controller's view) and tells
// the updater of every change of the text. Editing the bar activates it; Cancel ends it and
// clears the text.
class TKSearchController : public TKViewController {
public:
    // With the default argument there is no results controller, so callers of
    // searchResultsController() must be ready for null.
    explicit TKSearchController(std::shared_ptr<TKViewController> searchResultsController = nullptr);
    ~TKSearchController() override;

    [[nodiscard]] const std::shared_ptr<TKSearchBar>& searchBar() const { return _searchBar; }
    [[nodiscard]] const std::shared_ptr<TKViewController>& searchResultsController() const { return _results; }
    [[nodiscard]] bool isActive() const { return _active; }
    void setActive(bool active);
    // The result of lock() can be null, when no updater is set for example, so test it before use.
    [[nodiscard]] std::shared_ptr<TKSearchResultsUpdating> searchResultsUpdater() const { return _updater.lock(); }
    void setSearchResultsUpdater(const std::shared_ptr<TKSearchResultsUpdating>& updater) { _updater.set(updater); }
    void setUnownedSearchResultsUpdater(TKSearchResultsUpdating* self) { _updater.setUnowned(self); }
    [[nodiscard]] std::shared_ptr<TKSearchControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKSearchControllerDelegate>& delegate) { _delegate.set(delegate); }
    [[nodiscard]] bool obscuresBackgroundDuringPresentation() const { return _obscures; }
    // Only stores the flag: the setter itself does not alter a presentation already on screen. The
    // navigation bar flag below works the same way.
    void setObscuresBackgroundDuringPresentation(bool obscures) { _obscures = obscures; }
    [[nodiscard]] bool hidesNavigationBarDuringPresentation() const { return _hidesNavigationBar; }
    void setHidesNavigationBarDuringPresentation(bool hides) { _hidesNavigationBar = hides; }

private:
    class BarHandler;
    void _update();

    std::shared_ptr<TKSearchBar> _searchBar;
    std::shared_ptr<TKViewController> _results;
    // Held here so that the handler, whose type is only declared in this header, lives as long as
    // the controller refers to it.
    std::shared_ptr<BarHandler> _handler;
    TKDelegateReference<TKSearchResultsUpdating> _updater;
    TKDelegateReference<TKSearchControllerDelegate> _delegate;
    std::shared_ptr<TKView> _dimming;
    bool _active = false;
    bool _obscures = true;
    bool _hidesNavigationBar = true;
};

using TKSearchControllerRef = std::shared_ptr<TKSearchController>;
