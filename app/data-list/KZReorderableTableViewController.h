#pragma once

#include "QSTableViewController.h"
#include "TKGestureRecognizer.h"

#include <memory>
#include <optional>

class KZReorderableTableViewController;
class TKDisplayLink;

// Told of a drag's beginning, of each move of the dragged row and of its end.
class KZReorderableTableViewControllerDelegate {
public:
    virtual ~KZReorderableTableViewControllerDelegate() = default;
    virtual void reorderingDidBeginAtIndexPath(
        KZReorderableTableViewController& controller, const TKIndexPath& indexPath)
        = 0;
    // The table moves its rows right after this: the data source answers the new order from here on.
    virtual void rowDidMoveFromIndexPath(
        KZReorderableTableViewController& controller, const TKIndexPath& fromIndexPath, const TKIndexPath& toIndexPath)
        = 0;
    virtual void reorderingDidFinishForTableViewController(KZReorderableTableViewController& controller) = 0;
};

// A table screen whose rows (of section 0) are reordered by pressing and holding a row and
// dragging it: the row is lifted as a slightly enlarged picture that follows the finger, the
// other rows move aside, and the table scrolls by itself while the finger is near its top or
// bottom edge. Subclasses supply the rows and heights and keep their data in step through the
// delegate and the two hooks. Main queue.
class KZReorderableTableViewController : public QSTableViewController {
public:
    explicit KZReorderableTableViewController(TKTableViewStyle style);
    ~KZReorderableTableViewController() override;

    virtual void willBeginReordering() { }
    virtual void didEndReordering() { }
    [[nodiscard]] bool isReordering() const { return _reordering; }
    void setReordering(bool reordering);
    [[nodiscard]] std::shared_ptr<KZReorderableTableViewControllerDelegate> delegate() const
    {
        return _delegate.lock();
    }
    void setDelegate(const std::shared_ptr<KZReorderableTableViewControllerDelegate>& delegate)
    {
        _delegate = delegate;
    }
    [[nodiscard]] double draggingViewOpacity() const { return _draggingViewOpacity; }
    void setDraggingViewOpacity(double opacity) { _draggingViewOpacity = opacity; }

    void viewDidLoad() override;

    [[nodiscard]] const std::shared_ptr<TKGestureRecognizer>& longPressRecognizer() const
    {
        return _longPressRecognizer;
    }
    [[nodiscard]] const std::shared_ptr<TKView>& draggingView() const { return _draggingView; }
    [[nodiscard]] const std::optional<TKIndexPath>& currentIndexPath() const { return _currentIndexPath; }
    [[nodiscard]] double scrollSpeed() const { return _scrollSpeed; }
    // The display link that scrolls while the finger is in an edge zone, else none.
    [[nodiscard]] const std::shared_ptr<TKDisplayLink>& scrollTimer() const { return _scrollTimer; }

    void _longPressFired(TKGestureRecognizer& recognizer);
    void _scrollTimerFired();
    [[nodiscard]] std::optional<TKIndexPath> _targetIndexPathWithHeight(TKFloat height, TKFloat yPosition);

private:
    void _beginPressAndHoldGestureWithRecognizer(TKGestureRecognizer& recognizer);
    void _recognizerPanned(TKGestureRecognizer& recognizer);
    void _recognizerEnded(TKGestureRecognizer& recognizer);
    void _pannedToY(TKFloat y);
    void _updateCurrentIndexIfNecessary(TKFloat y);
    void _cancelLongPress();
    void _activateScrollTimer();
    void _deactivateScrollTimer();
    void _performTableViewUpdatesWithBlock(const std::function<void()>& updates);
    [[nodiscard]] int64_t _numberOfRows();
    [[nodiscard]] TKFloat _heightForRowAtIndexPath(const TKIndexPath& indexPath);

    std::shared_ptr<TKGestureRecognizer> _longPressRecognizer;
    std::shared_ptr<TKDisplayLink> _scrollTimer;
    std::shared_ptr<TKView> _draggingView;
    double _scrollSpeed = 0;
    std::optional<TKIndexPath> _currentIndexPath;
    bool _reordering = false;
    std::weak_ptr<KZReorderableTableViewControllerDelegate> _delegate;
    double _draggingViewOpacity = 1;
    TKFloat _touchYInVisibleArea = 0;
};
