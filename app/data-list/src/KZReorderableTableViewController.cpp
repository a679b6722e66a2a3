/*
 * Lets the user reorder table rows by pressing and holding one. The long press lifts a snapshot
 * that follows the finger, while the real row moves through the table beneath it and the delegate
 * is told of each move before the table is updated. Near the top or bottom edge a display link
 * scrolls the table and sends the finger's new content position through the same panning path.
 * When the finger lifts, the snapshot settles on the row's final place, and the delegate hears of
 * the finish once that animation completes. _currentIndexPath follows the dragged row's place in
 * between.
 */
#include "KZReorderableTableViewController.h"

#include "TKDisplayLink.h"

#include <algorithm>

namespace {

constexpr double KZLiftDuration = 0.25;
constexpr double KZSettleDuration = 0.3;
constexpr double KZFadeDuration = 0.15;
constexpr TKFloat KZLiftScale = 1.05;
// The edge zones are this share of the visible height.
constexpr TKFloat KZEdgeZone = 0.2;
constexpr TKFloat KZScrollSpeedFactor = 20;
constexpr TKFloat KZMaximumScrollSpeed = 15;
// How far below the content's end the picture still follows the finger.
constexpr TKFloat KZDragOvershoot = 50;

} // namespace

KZReorderableTableViewController::KZReorderableTableViewController(TKTableViewStyle style)
    : QSTableViewController(style)
{
}

KZReorderableTableViewController::~KZReorderableTableViewController()
{
    // The controller can go away in mid-drag, so the display link is stopped here as well as at
    // the end of a gesture.
    if (_scrollTimer) _scrollTimer->invalidate();
}

void KZReorderableTableViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    // The recogniser goes on the table once it exists (the view loads after construction).
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _longPressRecognizer = TKLongPressGestureRecognizer([weakSelf](TKGestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<KZReorderableTableViewController>(weakSelf.lock()))
            self->_longPressFired(recognizer);
    });
    tableView()->addGestureRecognizer(_longPressRecognizer);
}

void KZReorderableTableViewController::setReordering(bool reordering)
{
    // The flag is set before either hook runs, so the hooks already see the new state.
    _reordering = reordering;
    if (reordering) {
        willBeginReordering();
    } else {
        didEndReordering();
    }
}

int64_t KZReorderableTableViewController::_numberOfRows()
{
    auto table = tableView();
    int64_t rows = 0;
    for (int64_t section = 0; section < table->numberOfSections(); ++section)
        rows += table->numberOfRowsInSection(section);
    return rows;
}

TKFloat KZReorderableTableViewController::_heightForRowAtIndexPath(const TKIndexPath& indexPath)
{
    auto table = tableView();
    if (auto delegate = table->tableDelegate()) {
        // A missing or negative delegate height falls through to the table's own row rectangle.
        if (auto height = delegate->heightForRowAtIndexPath(*table, indexPath); height && *height >= 0) return *height;
    }
    return table->rectForRowAtIndexPath(indexPath).size.height;
}

void KZReorderableTableViewController::_cancelLongPress()
{
    // Disabling the recogniser drops the press being tracked; enabling it at once leaves it ready
    // for the next one.
    _longPressRecognizer->setEnabled(false);
    _longPressRecognizer->setEnabled(true);
}

void KZReorderableTableViewController::_longPressFired(TKGestureRecognizer& recognizer)
{
    if (_numberOfRows() == 0) {
        _cancelLongPress();
        return;
    }
    switch (recognizer.state()) {
    case TKGestureRecognizerStateBegan: _beginPressAndHoldGestureWithRecognizer(recognizer); break;
    case TKGestureRecognizerStateChanged: _recognizerPanned(recognizer); break;
    case TKGestureRecognizerStateEnded:
    // A cancelled press is finished like an ended one: moves already made stay, and the picture
    // settles where the row is now.
    case TKGestureRecognizerStateCancelled: _recognizerEnded(recognizer); break;
    default: break;
    }
}

void KZReorderableTableViewController::_performTableViewUpdatesWithBlock(const std::function<void()>& updates)
{
    auto table = tableView();
    table->beginUpdates();
    updates();
    table->endUpdates();
}

void KZReorderableTableViewController::_beginPressAndHoldGestureWithRecognizer(TKGestureRecognizer& recognizer)
{
    auto table = tableView();
    const TKPoint location = recognizer.locationInView(table.get());
    const auto indexPath = table->indexPathForRowAtPoint(location);
    if (!indexPath) {
        _cancelLongPress();
        return;
    }
    setReordering(true);
    auto cell = table->cellForRowAtIndexPath(*indexPath);
    // A row without a cell gets an empty view, so the rest of the drag can count on having a
    // picture.
    _draggingView = cell ? cell->contentView()->snapshotViewAfterScreenUpdates(true) : std::make_shared<TKView>();
    // The picture is a subview of the table, so its frame and the finger's position share the
    // content's coordinates.
    _draggingView->setFrame(table->rectForRowAtIndexPath(*indexPath));
    _draggingView->setAlpha(1);
    table->addSubview(_draggingView);
    auto picture = _draggingView;
    const double opacity = _draggingViewOpacity;
    const TKPoint centre{TKRectGetMidX(table->bounds()), location.y};
    TKView::animateWithDuration(KZLiftDuration, [picture, opacity, centre] {
        picture->setAlpha(opacity);
        picture->setTransform(TKAffineTransformMakeScale(KZLiftScale, KZLiftScale));
        picture->setCenter(centre);
    });
    const TKIndexPath pressed = *indexPath;
    _performTableViewUpdatesWithBlock([&] {
        table->reloadRowsAtIndexPaths({pressed}, TKTableViewRowAnimationNone);
        // The delegate is told between beginUpdates and endUpdates, so a change it makes for the
        // pressed row is in place before the update closes.
        if (auto delegate = _delegate.lock()) delegate->reorderingDidBeginAtIndexPath(*this, pressed);
        _currentIndexPath = pressed;
    });
}

void KZReorderableTableViewController::_recognizerPanned(TKGestureRecognizer& recognizer)
{
    _pannedToY(recognizer.locationInView(tableView().get()).y);
}

void KZReorderableTableViewController::_pannedToY(TKFloat y)
{
    auto table = tableView();
    // The finger's place on screen, which stays while the table scrolls under it.
    _touchYInVisibleArea = y - table->contentOffset().y;
    // Beyond these limits the picture keeps its last place, but the target row and the scroll
    // speed still follow the raw position. Its x never changes here, so it moves only up and down.
    if (_draggingView && y >= 0 && y <= table->contentSize().height + KZDragOvershoot) {
        _draggingView->setCenter({_draggingView->center().x, y});
    }
    _updateCurrentIndexIfNecessary(y);

    const TKFloat offset = table->contentOffset().y;
    const TKFloat height = table->bounds().size.height;
    const TKFloat zone = KZEdgeZone * height;
    TKFloat speed = 0;
    if (y >= offset + height - zone) {
        // The speed grows with the depth in the zone. In a 500 point view the zone is 100, so a
        // finger 40 points into it gives 40 / 100 * 20 = 8 points per tick, and from 75 points on
        // the cap of 15 holds.
        speed = std::min((y - (offset + height - zone)) / zone * KZScrollSpeedFactor, KZMaximumScrollSpeed);
    } else if (y <= offset + zone) {
        // The same ramp upwards: the speed is negative, so the offset shrinks.
        speed = std::max((y - (offset + zone)) / zone * KZScrollSpeedFactor, -KZMaximumScrollSpeed);
    } else {
        _scrollSpeed = 0;
        _deactivateScrollTimer();
        return;
    }
    _scrollSpeed = speed;
    _activateScrollTimer();
}

void KZReorderableTableViewController::_updateCurrentIndexIfNecessary(TKFloat y)
{
    auto table = tableView();
    const auto target = _currentIndexPath ? _targetIndexPathWithHeight(_heightForRowAtIndexPath(*_currentIndexPath), y)
                                          : table->indexPathForRowAtPoint({TKRectGetMidX(table->bounds()), y});
    // While the target is still the row's own place no update is started, however often the
    // display link calls this.
    if (!target || !_currentIndexPath || *target == *_currentIndexPath) return;
    const TKIndexPath from = *_currentIndexPath;
    // The delegate hears of the move before the table update, so data it reorders is already in
    // the new order when the table asks for the inserted row.
    if (auto delegate = _delegate.lock()) delegate->rowDidMoveFromIndexPath(*this, from, *target);
    const TKIndexPath to = *target;
    _performTableViewUpdatesWithBlock([&] {
        table->deleteRowsAtIndexPaths({from}, TKTableViewRowAnimationAutomatic);
        table->insertRowsAtIndexPaths({to}, TKTableViewRowAnimationAutomatic);
    });
    _currentIndexPath = to;
}

std::optional<TKIndexPath> KZReorderableTableViewController::_targetIndexPathWithHeight(
    TKFloat height, TKFloat yPosition)
{
    const int64_t rows = _numberOfRows();
    if (rows == 0) return TKIndexPath::forRow(0, 0);
    const int64_t sectionRows = tableView()->numberOfRowsInSection(0);
    TKFloat top = 0;
    int64_t row = 0;
    // Adds up row heights until y falls within the smaller of the dragged and the candidate
    // height. Dragging a 40 point row 0 over a 100 point row 1, y = 50 gives target 1. After the
    // swap the tall row spans 0 to 100, but 50 is past 40, so the target stays 1. With the full
    // height it would be 0 again, and the rows would swap back and forth.
    for (; row < sectionRows; ++row) {
        const TKFloat rowHeight = _heightForRowAtIndexPath(TKIndexPath::forRow(row, 0));
        if (yPosition <= top + std::min(height, rowHeight)) break;
        top += rowHeight;
    }
    // Below the last row the loop ends with row equal to the count, which is clamped to the last
    // row. The result is in section 0 in each case.
    return TKIndexPath::forRow(std::min(row, std::max<int64_t>(0, sectionRows - 1)), 0);
}

void KZReorderableTableViewController::_recognizerEnded(TKGestureRecognizer&)
{
    // Reordering is switched off before the picture settles; the delegate's finish call waits for
    // the animation's completion.
    setReordering(false);
    _deactivateScrollTimer();
    auto table = tableView();
    auto picture = _draggingView;
    if (!picture) return;
    const TKRect target = _currentIndexPath ? table->rectForRowAtIndexPath(*_currentIndexPath) : picture->frame();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    TKView::animateWithDuration(
        KZSettleDuration,
        [picture, target] {
            picture->setTransform(TKAffineTransformIdentity);
            // The identity transform is set first, because a frame does not describe a scaled view
            // properly. The bounds ignore the transform, so they give the unscaled size.
            picture->setFrame({target.origin, picture->bounds().size});
            picture->setAlpha(1);
        },
        [weakSelf, picture](bool) {
            if (auto self = std::static_pointer_cast<KZReorderableTableViewController>(weakSelf.lock())) {
                if (auto delegate = self->_delegate.lock()) delegate->reorderingDidFinishForTableViewController(*self);
                self->_currentIndexPath.reset();
                // A new press during the settling may have put another picture here, so only this
                // drag's own one is dropped.
                if (self->_draggingView == picture) self->_draggingView.reset();
            }
            TKView::animateWithDuration(
                KZFadeDuration, [picture] { picture->setAlpha(1); },
                [picture](bool) { picture->removeFromSuperview(); });
        });
}

void KZReorderableTableViewController::_activateScrollTimer()
{
    // _pannedToY calls this on each move within an edge zone; a link that is already running
    // simply picks up the new _scrollSpeed.
    if (_scrollTimer) return;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _scrollTimer = TKDisplayLink::displayLinkWithTarget([weakSelf](TKDisplayLink&) {
        if (auto self = std::static_pointer_cast<KZReorderableTableViewController>(weakSelf.lock()))
            self->_scrollTimerFired();
    });
    _scrollTimer->addToRunLoop();
}

void KZReorderableTableViewController::_deactivateScrollTimer()
{
    if (_scrollTimer) _scrollTimer->invalidate();
    _scrollTimer.reset();
    _scrollSpeed = 0;
}

void KZReorderableTableViewController::_scrollTimerFired()
{
    if (_scrollSpeed == 0) return;
    auto table = tableView();
    const TKPoint offset = table->contentOffset();
    const TKEdgeInsets inset = table->contentInset();
    const TKFloat contentHeight = table->contentSize().height;
    const TKFloat height = table->bounds().size.height;
    // The new offset is kept between the top inset and the last full screen of content. With 1000
    // points of content in a 600 point view and no insets the limit is 400, so a step of 8 from
    // 395 stops at 400.
    TKFloat y = offset.y + _scrollSpeed;
    if (y < -inset.top) {
        y = -inset.top;
    } else if (inset.bottom + contentHeight < height) {
        // The content is shorter than the view.
        y = offset.y;
    } else if (y > inset.bottom + contentHeight - height) {
        y = inset.bottom + contentHeight - height;
    }
    table->setContentOffset({offset.x, y});
    // The recogniser keeps the touch in the table's content; the finger has not moved on screen.
    _pannedToY(y + _touchYInVisibleArea);
}
