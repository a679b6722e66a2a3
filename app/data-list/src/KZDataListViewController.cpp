/*
 * Shows the provider's stored objects in a grouped table and lets the user delete one row or all.
 * The provider owns the data and the counts; its update handler, the observed notifications and
 * the deletions lead to _reloadAllData, which rereads it on the main queue and switches between
 * the table and the no-content view. Cells are filled from the provider when the table asks for
 * them. A deletion goes to the health store first, and the provider and the table drop the rows
 * once the store has answered with success.
 */
#include "KZDataListViewController.h"

#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataListHeaderView.h"
#include "KZDataListViewControllerCell.h"
#include "KZDataTableViewCell.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZSourceIcons.h"
#include "QSAdditions.h"
#include "QSAppImageManager.h"
#include "QSDataUnitController.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSUnitController.h"
#include "TKActivityIndicatorView.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKNavigationBar.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKTabBar.h"
#include "TKTabBarController.h"
#include "_KZDataListNoContentView.h"

#include <set>

namespace {

constexpr char KZQuantityCellReuseIdentifier[] = "QuantityCell";
constexpr char KZSubtitleCellReuseIdentifier[] = "KZDataListViewControllerCell";
constexpr char KZHeaderViewReuseIdentifier[] = "HeaderView";
// _sourceIconForObject compares the data unit's identifier with this to decide whether the
// Bluetooth image may replace the source's own icon.
constexpr int64_t KZDataUnitIdentifierWithPairedAccessories = 6;

// Whether two rows stand for the same stored object or period.
bool sameObject(const KZDataListObject& a, const KZDataListObject& b)
{
    // The variant holds different kinds here, so the std::get below can't throw once this test has
    // passed.
    if (a.index() != b.index()) return false;
    if (const auto* sample = std::get_if<QSSampleRef>(&a)) {
        const auto& other = std::get<QSSampleRef>(b);
        // Null samples match nothing, not even each other, so a search for one ends without a
        // result and the caller falls back to a full reload.
        return *sample && other && (*sample)->UUID() == other->UUID();
    }
    // Objects other than samples are told apart by their start date alone.
    return KZDataListDataObjectSource::startDate(a) == KZDataListDataObjectSource::startDate(b);
}

} // namespace

// The provider must not be null: it is asked for the cell style right here, with a screen that is
// still being built. weak_from_this gives nothing usable before the shared pointer exists, which
// is why the callbacks made here capture `this` directly.
KZDataListViewController::KZDataListViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, KZDataListViewControllerDataProviderRef dataProvider)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _controllerManager(std::move(controllerManager))
    , _dataProvider(std::move(dataProvider))
    , _dataUnit(std::move(dataUnit))
{
    // The buttons and observers reach the screen through `this`: each is dropped in the
    // destructor, and the observers deliver on the main queue, where the screen is destroyed.
    _deleteAllButtonItem = std::make_shared<TKBarButtonItem>(KZLocalizedString("DELETE_ALL_BUTTON_TITLE"),
        TKBarButtonItemStylePlain, [this](const std::shared_ptr<TKBarButtonItem>&) { _deleteAllButtonTapped(); });
    _cellStyle = _dataProvider->cellStyleForDataListViewController(this);
    setTitle(KZLocalizedString("ALL_DATA_TITLE"));
    // Creates the edit button before any observer can fire, because _reloadAllData uses
    // _editButtonItem without a null check.
    _updateEditButtonItem();
    auto& center = BSNotificationCenter::defaultCenter();
    _observers.push_back(center.addObserver(BSCurrentLocaleDidChangeNotification, nullptr, DQQueue::main(),
        [this](const BSNotification&) { _localeDidChange(); }));
    _observers.push_back(center.addObserver(QSDataUnitControllerDataUnitStringValuesChangedNotification, nullptr,
        DQQueue::main(), [this](const BSNotification&) { _dataUnitStringsChanged(); }));
    _observers.push_back(center.addObserver(QSUnitControllerUnitPreferencesDidChangeNotification, nullptr,
        DQQueue::main(), [this](const BSNotification&) { _unitPreferencesDidChange(); }));
}

KZDataListViewController::~KZDataListViewController()
{
    // Removing the tokens comes first: the blocks hold a plain `this`, which no notification may
    // reach after this point.
    for (auto token : _observers) BSNotificationCenter::defaultCenter().removeObserver(token);
    _dataProvider->dataListViewControllerShouldStopCollectingData(this);
}

// The three handlers do the same, since row texts and header titles are fetched from the provider
// whenever the table is filled. A reload is enough to bring a new locale, unit name or unit
// preference to the screen.
void KZDataListViewController::_localeDidChange() { _reloadAllData(); }
void KZDataListViewController::_dataUnitStringsChanged() { _reloadAllData(); }
void KZDataListViewController::_unitPreferencesDidChange() { _reloadAllData(); }

void KZDataListViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    _noContentView = std::make_shared<_KZDataListNoContentView>(KZLocalizedString("CHART_NO_DATA"));
    auto table = tableView();
    // Custom cells share one fixed height given by the provider. The other styles size themselves,
    // so the table needs automatic dimension together with an estimate of 44 to work with before a
    // cell is measured.
    if (_dataProvider->cellStyleForDataListViewController(this) == KZDataListCellStyleCustom) {
        table->setRowHeight(_dataProvider->customCellHeight());
    } else {
        table->setEstimatedRowHeight(44);
        table->setRowHeight(TKTableViewAutomaticDimension);
    }
    table->registerClassForHeaderFooterViewReuseIdentifier(
        [](const std::string& identifier) { return std::make_shared<KZDataListHeaderView>(identifier); },
        KZHeaderViewReuseIdentifier);
    _spinner = std::make_shared<TKActivityIndicatorView>(TKActivityIndicatorViewStyleGray);
    // Stopping the spinner also hides it, so the code that ends a load or a deletion has nothing
    // else to remove.
    _spinner->setHidesWhenStopped(true);
    view()->addSubview(_spinner);
    _spinner->startAnimating();

    // The provider keeps the handler, so it captures weak pointers: a strong one would let the
    // provider keep the screen alive, and the destructor that stops the collecting would not run.
    std::weak_ptr<TKActivityIndicatorView> weakSpinner = _spinner;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _dataProvider->shouldStartCollectingDataWithUpdateHandler(this, [weakSpinner, weakSelf] {
        // The handler may be called on any queue; views are touched on the main queue only. The
        // reload is itself queued once more, so a page error is presented before the table rereads
        // its rows.
        DQQueue::main()->async([weakSpinner, weakSelf] {
            if (auto spinner = weakSpinner.lock()) spinner->stopAnimating();
            if (auto self = std::static_pointer_cast<KZDataListViewController>(weakSelf.lock())) {
                self->_reloadAllData();
                self->_showPageErrorIfNeeded();
            }
        });
    });
}

// Shows at most one alert for a lasting page error. The provider's handler can run many times
// while the same error stands; _pageErrorShown holds the later calls back until the provider
// reports no error or the user asks to try again. Dismissing with OK leaves the flag set.
void KZDataListViewController::_showPageErrorIfNeeded()
{
    const BSErrorRef error = _dataProvider->pageError();
    if (!error) {
        _pageErrorShown = false;
        return;
    }
    // An empty list cannot be scrolled to its end, so the alert itself asks again.
    if (_pageErrorShown || presentedViewController()) return;
    // Set before presenting, so that a further update finds it even while the alert is still
    // appearing.
    _pageErrorShown = true;
    std::string message = KZLocalizedString("LOAD_FAILED_MESSAGE");
    if (!error->localizedDescription().empty()) message += "\n" + error->localizedDescription();
    auto alert = TKAlertController::alertControllerWithTitle(
        KZLocalizedString("LOAD_FAILED_TITLE"), message, TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("OK"), TKAlertActionStyleCancel, nullptr));
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    alert->addAction(TKAlertAction::actionWithTitle(
        KZLocalizedString("LOAD_FAILED_TRY_AGAIN"), TKAlertActionStyleDefault, [weakSelf](const TKAlertActionRef&) {
            auto self = std::static_pointer_cast<KZDataListViewController>(weakSelf.lock());
            if (!self) return;
            // The flag is cleared before asking for more data, so that a second failure can raise
            // the alert again. The request is the same one that scrolling near the end of the list
            // makes.
            self->_pageErrorShown = false;
            self->_dataProvider->dataListViewControllerIsNearEndOfScreen(self.get());
        }));
    presentViewController(alert, true, nullptr);
}

void KZDataListViewController::viewWillLayoutSubviews()
{
    QSTableViewController::viewWillLayoutSubviews();
    // The spinner is centred in the height left after the bars. With a 400 by 800 view, a
    // navigation bar of 44 and a tab bar of 50, bars is 94 and the centre is (200, 353). A
    // controller that isn't there adds nothing.
    const TKRect frame = view()->frame();
    TKFloat bars = 0;
    if (auto navigation = navigationController()) bars += navigation->navigationBar()->frame().size.height;
    if (auto tabs = tabBarController()) bars += tabs->tabBar()->frame().size.height;
    if (_spinner) _spinner->setCenter({frame.size.width * 0.5, (frame.size.height - bars) * 0.5});
    if (_noContentView) {
        const TKRect b = view()->bounds();
        _noContentView->setFrame(b);
        // The view keeps the full size of the bounds but moves up by the table's top inset: for a
        // height of 800 and an inset of 64, the centre lies at 336 instead of 400. The frame is
        // set first, as setting it afterwards would undo the centre.
        _noContentView->setCenter({TKRectGetMidX(b), TKRectGetMidY(b) - tableView()->contentInset().top});
    }
}

// Also true while a delete-all is running, because _deleteAllWithOptions uses the same spinner.
// Before the view has loaded there is no spinner and the answer is false.
bool KZDataListViewController::isLoading() const { return _spinner && _spinner->isAnimating(); }

bool KZDataListViewController::isShowingNoContentView() const
{
    return _noContentView && _noContentView->superview() != nullptr;
}

// Makes a new item on each change of mode, since Edit and Done are different system items chosen
// at creation. The enabled state is carried over from the old item; the very first item starts
// enabled.
void KZDataListViewController::_updateEditButtonItem()
{
    const bool enabled = !_editButtonItem || _editButtonItem->isEnabled();
    _editButtonItem
        = std::make_shared<TKBarButtonItem>(_editing ? TKBarButtonSystemItemDone : TKBarButtonSystemItemEdit,
            [this](const std::shared_ptr<TKBarButtonItem>&) { setEditing(!_editing, true); });
    _editButtonItem->setEnabled(enabled);
    navigationItem()->setRightBarButtonItem(_editButtonItem);
}

void KZDataListViewController::setEditing(bool editing, bool animated)
{
    // A repeated call with the same value changes nothing, which keeps the bar buttons from being
    // rebuilt and animated again.
    if (_editing == editing) return;
    // Must be set before _updateEditButtonItem, which reads it to choose between Done and Edit.
    _editing = editing;
    tableView()->setEditing(editing, animated);
    _updateEditButtonItem();
    // Delete All takes the place of the back button while editing. Both changes are undone on
    // leaving, so the user can go back again.
    if (editing) {
        navigationItem()->setHidesBackButton(true, animated);
        navigationItem()->setLeftBarButtonItem(_deleteAllButtonItem, animated);
    } else {
        navigationItem()->setLeftBarButtonItem(nullptr, animated);
        navigationItem()->setHidesBackButton(false, animated);
    }
}

// Tells whether there is at least one row. Counting sections wouldn't do, as a section may be
// empty: row counts of 0, 0 and 4 give true at the third section, while no sections or only empty
// ones give false.
bool KZDataListViewController::_dataProviderEnabled()
{
    const uint64_t sections = _dataProvider->numberOfSectionsForDataListViewController(this);
    for (uint64_t section = 0; section < sections; ++section) {
        if (_dataProvider->numberOfObjectsForSection(this, section) > 0) return true;
    }
    return false;
}

// Queues the whole refresh instead of doing it at once, even when called on the main queue.
// Callers can therefore finish their own table changes first, and must not expect _hasContent or
// the rows to be current on return.
void KZDataListViewController::_reloadAllData()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    DQQueue::main()->async([weakSelf] {
        auto self = std::static_pointer_cast<KZDataListViewController>(weakSelf.lock());
        if (!self) return;
        auto table = self->tableView();
        self->_hasContent = self->_dataProviderEnabled();
        if (self->_hasContent) {
            if (self->_noContentView) self->_noContentView->removeFromSuperview();
        } else {
            // An empty list can't be edited. Leaving edit mode replaces the edit button, so this
            // has to come before the button is disabled below, or the change would have to survive
            // on a new item.
            if (self->_editing) self->setEditing(false, false);
            if (self->_noContentView && !self->_noContentView->superview())
                self->view()->addSubview(self->_noContentView);
            // Asks for a layout pass so that viewWillLayoutSubviews gives the no-content view its
            // frame and centre.
            self->view()->setNeedsLayout();
        }
        table->setScrollEnabled(self->_hasContent);
        self->_editButtonItem->setEnabled(self->_hasContent);
        table->reloadData();
    });
}

int64_t KZDataListViewController::numberOfSectionsInTableView(TKTableView&)
{
    return static_cast<int64_t>(_dataProvider->numberOfSectionsForDataListViewController(this));
}

int64_t KZDataListViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    return static_cast<int64_t>(_dataProvider->numberOfObjectsForSection(this, static_cast<uint64_t>(section)));
}

std::optional<std::string> KZDataListViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    return _dataProvider->titleForSection(this, static_cast<uint64_t>(section));
}

std::shared_ptr<TKView> KZDataListViewController::viewForHeaderInSection(TKTableView& tableView, int64_t section)
{
    auto header = tableView.dequeueReusableHeaderFooterViewWithIdentifier(KZHeaderViewReuseIdentifier);
    if (!header) header = std::make_shared<KZDataListHeaderView>(KZHeaderViewReuseIdentifier);
    // A section without a title gets an empty text, which also wipes the title that a reused
    // header still carries.
    header->textLabel()->setText(
        _dataProvider->titleForSection(this, static_cast<uint64_t>(section)).value_or(std::string()));
    return header;
}

TKTableViewCellRef KZDataListViewController::cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    const auto object = _dataProvider->objectAtIndex(
        this, static_cast<uint64_t>(indexPath.row), static_cast<uint64_t>(indexPath.section));
    // The style was read once in the constructor, so rows keep one look for the life of the
    // screen. A value outside these cases ends in a null cell.
    switch (_cellStyle) {
    case KZDataListCellStyleCustom: return _dataProvider->customCellForObject(object, this, &tableView);
    case KZDataListCellStyleSubtitle:
        return _defaultCellForTableView(tableView, _cellStyle, indexPath, _dataProvider->textForObject(this, object),
            _dataProvider->secondaryTextForObject(this, object), _sourceIconForObject(object));
    case KZDataListCellStyleQuantity: return _quantityCellForTableView(tableView, object);
    }
    return nullptr;
}

TKTableViewCellRef KZDataListViewController::_defaultCellForTableView(TKTableView& tableView, KZDataListCellStyle,
    const TKIndexPath&, const std::string& text, const std::string& secondaryText, const std::shared_ptr<TKImage>& icon)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(KZSubtitleCellReuseIdentifier);
    if (!cell)
        cell = std::make_shared<KZDataListViewControllerCell>(
            TKTableViewCellStyleSubtitle, KZSubtitleCellReuseIdentifier);
    cell->textLabel()->setText(text);
    cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    // The detail label depends on the cell style and may be null, so it is tested before use.
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText(secondaryText);
    cell->imageView()->setImage(icon);
    // A reused cell keeps its old layout; new text or a new icon of another width needs the labels
    // to be placed again.
    cell->setNeedsLayout();
    return cell;
}

TKTableViewCellRef KZDataListViewController::_quantityCellForTableView(
    TKTableView& tableView, const KZDataListObject& object)
{
    // A reused cell of another class turns into null in the cast and is replaced by a new one
    // below, so the setters for quantity cells can be relied on.
    auto cell = std::dynamic_pointer_cast<KZDataTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(KZQuantityCellReuseIdentifier));
    if (!cell) {
        cell = std::make_shared<KZDataTableViewCell>(TKTableViewCellStyleDefault, KZQuantityCellReuseIdentifier);
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        cell->setSeparatorInset({0, 0, 0, 0});
    }
    const auto source = KZDataListDataObjectSource::source(object);
    // The source is stored in the cell even when null, because the icon callback compares against
    // it to see whether the cell still shows the same application.
    cell->setSource(source);
    if (source && source->_isApplication() && !source->bundleIdentifier().empty()) {
        const std::string bundleIdentifier = source->bundleIdentifier();
        // Weak, so that a slow icon load doesn't hold on to a cell the table has let go.
        std::weak_ptr<KZDataTableViewCell> weakCell = cell;
        QSAppImageManager::sharedImageManager()->loadAppIconForIdentifier(bundleIdentifier,
            [weakCell, bundleIdentifier](const std::shared_ptr<TKImage>& image, bool, bool, const BSErrorRef& error) {
                if (error) return;
                // The hop to the main queue also fixes the order: even if the manager answers at
                // once from within the call, the image is set after the line below that clears the
                // old one.
                DQQueue::main()->async([weakCell, bundleIdentifier, image] {
                    auto cell = weakCell.lock();
                    // The cell may show another row by now.
                    if (!cell || !cell->source() || cell->source()->bundleIdentifier() != bundleIdentifier) return;
                    cell->imageView()->setImage(image);
                    cell->setNeedsLayout();
                });
            });
        // What a reused cell showed must not stay while the icon loads.
        cell->imageView()->setImage(nullptr);
    } else {
        cell->imageView()->setImage(_sourceIconForObject(object));
    }
    cell->setDisplayValue(_dataProvider->textForObject(this, object));
    cell->setDateString(_dataProvider->secondaryTextForObject(this, object));
    cell->setDisplayValueAdjustsFontSizeToFitWidth(_dataProvider->textAdjustsFontSizeToFitWidth(this));
    return cell;
}

std::shared_ptr<TKImage> KZDataListViewController::_sourceIconForObject(const KZDataListObject& object) const
{
    const auto source = KZDataListDataObjectSource::source(object);
    // For this unit, a preferred source that is no application gets the Bluetooth image if the
    // object's device has a local identifier different from the source's bundle identifier. With
    // source "a" and device "b" the Bluetooth image is used; with "a" for both, the source's own
    // icon is. If that image can't be had, the source's icon serves as well, and an object without
    // a source has no icon.
    if (_dataUnit && _dataUnit->dataUnitIdentifier() == KZDataUnitIdentifierWithPairedAccessories && source
        && source->_isPreferredSource() && !source->_isApplication()) {
        const auto device = KZDataListDataObjectSource::device(object);
        if (device && device->localIdentifier() && source->bundleIdentifier() != *device->localIdentifier()) {
            if (auto image = KZBluetoothSharingImage()) return image;
        }
    }
    return source ? KZImageForSource(source) : nullptr;
}

void KZDataListViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    // The provider may return null for a row that has no detail screen; the row is then just
    // deselected.
    if (auto screen = _dataProvider->viewControllerForItemAtIndexPath(this, indexPath)) {
        if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void KZDataListViewController::scrollViewDidScroll(TKScrollView& scrollView)
{
    const TKFloat visibleHeight = scrollView.frame().size.height;
    // Computes how much content lies below the visible part and asks for more when that is less
    // than one screen. With content of 2000, an offset of 1000 and a visible height of 700, 300
    // remain, so the provider is told. It is told on every scroll step within that range, so it
    // has to cope with repeated calls.
    if (scrollView.contentSize().height - (scrollView.contentOffset().y + visibleHeight)
        < view()->bounds().size.height) {
        _dataProvider->dataListViewControllerIsNearEndOfScreen(this);
    }
}

void KZDataListViewController::commitEditingStyle(
    TKTableView&, TKTableViewCellEditingStyle editingStyle, const TKIndexPath& indexPath)
{
    if (editingStyle != TKTableViewCellEditingStyleDelete) return;
    // The confirmation sheet outlives this call, so the step holds the screen strongly. Cancelling
    // drops the step without running it, and nothing is deleted.
    auto self = std::static_pointer_cast<KZDataListViewController>(shared_from_this());
    auto deleteStep = [self, indexPath](uint64_t options) { self->_deleteRowAtIndexPath(indexPath, options); };
    // When samples can have associated ones, the user chooses whether those go too, and the choice
    // arrives as the options. Otherwise the row is deleted without a further question.
    if (_dataUnit->supportsAssociatedSamples()) {
        _deleteAssociatedSamplesConfirmationPlural(false, deleteStep);
    } else {
        deleteStep(QSDeletionOptionNone);
    }
}

void KZDataListViewController::_deleteRowAtIndexPath(const TKIndexPath& indexPath, uint64_t options)
{
    // The object is taken now because the index path may point to another row by the time the
    // store answers. Later the path is only a hint for finding the object.
    const auto object = _dataProvider->objectAtIndex(
        this, static_cast<uint64_t>(indexPath.row), static_cast<uint64_t>(indexPath.section));
    // The row stays until the store answered: a refused deletion must leave what is stored on
    // screen. The step holds the screen until then.
    auto self = std::static_pointer_cast<KZDataListViewController>(shared_from_this());
    // Matched by the decrement at the top of _finishRowDeletion, which runs for success and
    // failure alike.
    ++_pendingDeletions;
    _dataProvider->deleteObjectsAtIndexPath(indexPath, std::nullopt, *_controllerManager->healthStore(), options,
        [self, object, indexPath](bool success, const BSErrorRef& error) {
            DQQueue::main()->async([self, object, indexPath, success, error] {
                self->_finishRowDeletion(object, indexPath, success, error);
            });
        });
}

// Finds where the object is now, trying its old place first. If row 2 was deleted and two samples
// came in above it meanwhile, the hint shows a different UUID and the search finds the object at
// row 4. No result means the provider has already dropped it.
std::optional<TKIndexPath> KZDataListViewController::_indexPathForObject(
    const KZDataListObject& object, const TKIndexPath& hint)
{
    const uint64_t sections = _dataProvider->numberOfSectionsForDataListViewController(this);
    // The bounds are tested before objectAtIndex is called, since the provider may have shrunk.
    // The cast turns a negative index into a huge number, which fails the same test.
    if (uint64_t(hint.section) < sections
        && uint64_t(hint.row) < _dataProvider->numberOfObjectsForSection(this, uint64_t(hint.section))
        && sameObject(_dataProvider->objectAtIndex(this, uint64_t(hint.row), uint64_t(hint.section)), object)) {
        return hint;
    }
    // Rows may have moved while the store worked (new samples came in above).
    for (uint64_t section = 0; section < sections; ++section) {
        const uint64_t rows = _dataProvider->numberOfObjectsForSection(this, section);
        for (uint64_t row = 0; row < rows; ++row) {
            if (sameObject(_dataProvider->objectAtIndex(this, row, section), object))
                return TKIndexPath::forRow(int64_t(row), int64_t(section));
        }
    }
    return std::nullopt;
}

// Compares the counts the table last loaded with those of the provider. An animated removal is
// sound only if both agree beforehand, as the table expects the new counts to differ from its own
// by exactly what was removed.
bool KZDataListViewController::_tableAgreesWithProvider()
{
    auto table = tableView();
    const int64_t sections = numberOfSectionsInTableView(*table);
    if (table->numberOfSections() != sections) return false;
    for (int64_t section = 0; section < sections; ++section) {
        if (table->numberOfRowsInSection(section) != numberOfRowsInSection(*table, section)) return false;
    }
    return true;
}

void KZDataListViewController::_finishRowDeletion(
    const KZDataListObject& object, const TKIndexPath& indexPath, bool success, const BSErrorRef& error)
{
    --_pendingDeletions;
    if (!success) {
        QSLogLegacy().error(
            "Error deleting %@ sample: %@", _dataUnit->displayName(), error ? error->description() : std::string());
        _reloadAllData();
        _showDeletionFailure(error);
        return;
    }
    // The store's change may have reached the provider first and taken the row out already.
    const auto found = _indexPathForObject(object, indexPath);
    if (!found) {
        _reloadAllData();
        return;
    }
    // Has to be asked before the provider removes the object, because afterwards the counts differ
    // by that very row. With 5 rows on both sides the removal leaves 4 and can be animated; if the
    // provider already has 6, the table is reloaded instead.
    const bool animate = _tableAgreesWithProvider();
    bool sectionRemoved = false;
    _dataProvider->didRemoveObjectAtIndex(this, uint64_t(found->row), uint64_t(found->section), &sectionRemoved);
    if (animate) {
        // The provider reports when the last row of a section took the section with it. The table
        // must then delete the section, not the row, to end with the same counts.
        if (sectionRemoved) {
            tableView()->deleteSections({found->section}, TKTableViewRowAnimationFade);
        } else {
            tableView()->deleteRowsAtIndexPaths({*found}, TKTableViewRowAnimationFade);
        }
    }
    // After the last row has gone, an animated removal isn't enough: the reload ends editing and
    // brings up the no-content view.
    if (!animate || !_dataProviderEnabled()) _reloadAllData();
}

void KZDataListViewController::_showDeletionFailure(const BSErrorRef& error)
{
    std::string message = KZLocalizedString("DELETE_FAILED_MESSAGE");
    if (error && !error->localizedDescription().empty()) message += "\n" + error->localizedDescription();
    auto alert = TKAlertController::alertControllerWithTitle(
        KZLocalizedString("DELETE_FAILED_TITLE"), message, TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("OK"), TKAlertActionStyleDefault, nullptr));
    presentViewController(alert, true, nullptr);
}

// Offers three ways out: cancel, delete with the associated samples, or delete without them. The
// block runs for the last two, with matching options; `plural` changes the wording only.
void KZDataListViewController::_deleteAssociatedSamplesConfirmationPlural(
    bool plural, std::function<void(uint64_t options)> deleteBlock)
{
    auto sheet = TKAlertController::alertControllerWithTitle(KZLocalizedString("DELETE_ALL_ASSOCIATED_TITLE"),
        KZLocalizedString(plural ? "DELETE_ALL_ASSOCIATED_MESSAGE_PLURAL" : "DELETE_ALL_ASSOCIATED_MESSAGE"),
        TKAlertControllerStyleActionSheet);
    sheet->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("CANCEL"), TKAlertActionStyleCancel, nullptr));
    sheet->addAction(TKAlertAction::actionWithTitle(
        KZLocalizedString(plural ? "DELETE_ALL_ASSOCIATED_YES_PLURAL" : "DELETE_ALL_ASSOCIATED_YES"),
        TKAlertActionStyleDestructive,
        [deleteBlock](const TKAlertActionRef&) { deleteBlock(QSDeletionOptionDeleteAssociatedObjects); }));
    sheet->addAction(TKAlertAction::actionWithTitle(
        KZLocalizedString(plural ? "DELETE_ALL_ASSOCIATED_NO_PLURAL" : "DELETE_ALL_ASSOCIATED_NO"),
        TKAlertActionStyleDefault, [deleteBlock](const TKAlertActionRef&) { deleteBlock(QSDeletionOptionNone); }));
    presentViewController(sheet, true, nullptr);
}

void KZDataListViewController::_deleteAllButtonTapped()
{
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    auto deleteAll = [weakSelf](uint64_t options) {
        if (auto self = std::static_pointer_cast<KZDataListViewController>(weakSelf.lock()))
            self->_deleteAllWithOptions(options);
    };
    // The sheet about associated samples serves as the confirmation too, so the plain one is
    // skipped and the user is asked once.
    if (_dataUnit->supportsAssociatedSamples()) {
        _deleteAssociatedSamplesConfirmationPlural(true, deleteAll);
        return;
    }
    auto sheet = TKAlertController::alertControllerWithTitle(
        KZLocalizedString("DELETE_ALL_CONFIRMATION_TITLE"), std::string(), TKAlertControllerStyleActionSheet);
    sheet->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("CANCEL"), TKAlertActionStyleCancel, nullptr));
    sheet->addAction(TKAlertAction::actionWithTitle(KZLocalizedString("DELETE_ALL_BUTTON_TITLE"),
        TKAlertActionStyleDestructive, [deleteAll](const TKAlertActionRef&) { deleteAll(QSDeletionOptionNone); }));
    presentViewController(sheet, true, nullptr);
}

std::vector<QSSampleTypeRef> KZDataListViewController::_sampleTypes() const { return {_dataUnit->sampleType()}; }

void KZDataListViewController::_deleteAllWithOptions(uint64_t options)
{
    const auto types = _sampleTypes();
    // With a predicate the store deletes type by type, limited to what the list's query covers.
    // Without one, a single call removes all samples of the types.
    const auto predicate = _dataProvider->defaultQueryPredicate();
    // The list empties only once the store confirmed; until then the indicator runs.
    struct Join {
        size_t pending = 0;
        BSErrorRef error;
    };
    // Shared by the answers of all calls. It needs no lock, because each answer is passed to the
    // main queue before it touches the counter or the error.
    auto join = std::make_shared<Join>();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    auto answered = [join, weakSelf](const BSErrorRef& error) {
        // The first error is kept and later ones are left to the log, so a single alert appears.
        // With two calls pending, the first answer takes the counter from 2 to 1 and returns; the
        // second brings it to 0 and finishes.
        if (error && !join->error) join->error = error;
        if (--join->pending > 0) return;
        auto self = std::static_pointer_cast<KZDataListViewController>(weakSelf.lock());
        if (!self) return;
        --self->_pendingDeletions;
        if (self->_spinner) self->_spinner->stopAnimating();
        if (join->error) {
            // Some types may have been deleted before another failed, so the list is reread even
            // though the whole did not succeed.
            self->_reloadAllData();
            self->_showDeletionFailure(join->error);
            return;
        }
        // The provider has to drop its data before the reload, which takes the counts from it.
        self->_dataProvider->dataListViewControllerDidDeleteAllData(self.get());
        self->setEditing(false, true);
        self->_reloadAllData();
    };
    ++_pendingDeletions;
    if (_spinner) _spinner->startAnimating();
    auto store = _controllerManager->healthStore();
    if (predicate) {
        // Set to the full number before the first call, so that no answer can be taken for the
        // last one while calls are still to be made.
        join->pending = types.size();
        for (const auto& type : types) {
            store->deleteObjectsOfType(
                type, predicate, options, [answered, type, predicate](bool success, uint64_t, const BSErrorRef& error) {
                    // A refusal without an error object still needs one, because `answered` takes
                    // null as success.
                    BSErrorRef failure
                        = success ? nullptr : (error ? error : BSError::make(QSErrorDomain, QSErrorCodeNoError));
                    if (failure) {
                        QSLogLegacy().error("Error deleting samples of type %@ with predicate %@: %@",
                            type->identifier(), predicate->description(), failure->description());
                    }
                    DQQueue::main()->async([answered, failure] { answered(failure); });
                });
        }
    } else {
        join->pending = 1;
        store->deleteAllSamplesWithTypes(
            types, std::nullopt, options, [answered, types](bool success, const BSErrorRef& error) {
                BSErrorRef failure
                    = success ? nullptr : (error ? error : BSError::make(QSErrorDomain, QSErrorCodeNoError));
                if (failure) {
                    std::string names;
                    for (const auto& type : types) names += (names.empty() ? "" : ", ") + type->identifier();
                    QSLogLegacy().error("Error deleting samples of types %@: %@", names, failure->description());
                }
                DQQueue::main()->async([answered, failure] { answered(failure); });
            });
    }
}
