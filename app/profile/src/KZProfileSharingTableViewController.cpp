/*
 * Lists the sources that have an authorization record for one characteristic type, each with a
 * switch for read access. The records are read asynchronously and arrive on the main queue, where
 * the sorted source list and the record map are replaced together; rows come from the list and
 * switch states from the map. Flipping a switch changes the record at once, sends the new status
 * to the store and puts the old one back if the store reports failure.
 */
#include "KZProfileSharingTableViewController.h"

#include "BSStringCompare.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZProfileBundle.h"
#include "KZShellLog.h"
#include "KZSourceIcons.h"
#include "QSAdditions.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSTitledIconView.h"
#include "TKColor.h"
#include "TKImage.h"
#include "TKLabel.h"

#include <algorithm>

namespace {

constexpr int64_t KZStatusWriteAndRead = 101;
constexpr int64_t KZStatusWriteOnly = 102;
constexpr int64_t KZStatusReadOnly = 103;
constexpr int64_t KZStatusNone = 104;

} // namespace

// The health store is taken from the member, since the parameter has already been moved from. This
// needs _controllerManager to be declared before _healthStore.
KZProfileSharingTableViewController::KZProfileSharingTableViewController(
    std::shared_ptr<KZControllerManager> controllerManager,
    std::shared_ptr<const QSCharacteristicType> characteristicType)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _controllerManager(std::move(controllerManager))
    , _healthStore(_controllerManager ? _controllerManager->healthStore() : nullptr)
    , _characteristicType(std::move(characteristicType))
{
}

// The switch controls reading only, so the write permission a source already has must survive in
// the new status. A source that asked to share and may do so gets 101 when on and 102 when off;
// others get 103 and 104.
int64_t KZProfileSharingTableViewController::statusForSwitch(bool on, const KZAuthorizationRecord& record)
{
    if (record.requestedSharing() && QSAuthorizationStatusAllowsSharing(record.status()))
        return on ? KZStatusWriteAndRead : KZStatusWriteOnly;
    return on ? KZStatusReadOnly : KZStatusNone;
}

// The pointer leads into the record map and must not be kept, because a finished read replaces the
// map.
const KZAuthorizationRecord* KZProfileSharingTableViewController::recordForSource(const QSSource& source) const
{
    auto it = _characteristicAuthorizationRecordsBySource.find(source);
    return it == _characteristicAuthorizationRecordsBySource.end() ? nullptr : &it->second;
}

std::vector<QSSource> KZProfileSharingTableViewController::_sortedSourcesFromAuthorizationRecords(
    const std::unordered_map<QSSource, KZAuthorizationRecord>& records)
{
    std::vector<QSSource> sources;
    // The map has no useful order, so the names decide the order of the rows, compared without
    // regard to case.
    for (const auto& [source, record] : records) sources.push_back(source);
    std::sort(sources.begin(), sources.end(),
        [](const QSSource& a, const QSSource& b) { return BSLocalizedCaseInsensitiveCompare(a.name(), b.name()) < 0; });
    return sources;
}

void KZProfileSharingTableViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    // The result is applied later through the main queue, so the table starts out with the single
    // "none" row and is reloaded when the records arrive.
    _getAuthorizationRecordsForType(_characteristicType);
    _headerView = QSTitledIconView::create(title(), QSSendaraImageNamed("sharedata_glyph_me"));
    if (_controllerManager && _controllerManager->dataUnitController())
        _dataUnit = _controllerManager->dataUnitController()->dataUnitForType(_characteristicType);
    if (_dataUnit && !_dataUnit->summary().empty()) {
        // The data type's description under the list, 16 points from each side.
        auto footer = std::make_shared<TKView>();
        auto label = std::make_shared<TKLabel>();
        label->setText(_dataUnit->summary());
        // 0 lifts the limit on lines, letting the summary wrap. Its size is set in viewWillAppear,
        // once a width is known.
        label->setNumberOfLines(0);
        label->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleFootnote));
        label->setTextColor(TKColor::grayColor());
        label->setTag(1);
        footer->addSubview(label);
        _footerView = footer;
    }
    tableView()->setEstimatedRowHeight(44);
    tableView()->reloadData();
}

void KZProfileSharingTableViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    // The table may not have a size yet, in which case the width of the view's frame is used.
    const TKFloat width
        = tableView()->bounds().size.width > 0 ? tableView()->bounds().size.width : view()->frame().size.width;
    // The header is sized before it is handed to the table, so that the table gets it at its final
    // height.
    _headerView->setFrame({_headerView->frame().origin, _headerView->sizeThatFits({width, 0})});
    tableView()->setTableHeaderView(_headerView);
    if (_footerView) {
        // The cast relies on the label being the footer's first subview, as viewDidLoad leaves it.
        auto label = std::static_pointer_cast<TKLabel>(_footerView->subviews().front());
        // With a width of 320 the label gets 320 - 32 = 288 points. A text 40 points high makes
        // the footer 56 high, with 8 points above and below.
        const TKSize text = label->sizeThatFits({width - 32, 1e6});
        label->setFrame({{16, 8}, {width - 32, text.height}});
        _footerView->setFrame({_footerView->frame().origin, {width, text.height + 16}});
        tableView()->setTableFooterView(_footerView);
    }
}

void KZProfileSharingTableViewController::_getAuthorizationRecordsForType(const QSObjectTypeRef& type)
{
    if (!_healthStore || !type) return;
    // Read off the main thread, then reload: the list waits for nothing.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _healthStore->allAuthorizationRecordsForType(
        type, [weakSelf](const QSHealthStore::AuthorizationRecordsBySource& records, const BSErrorRef& error) {
            std::unordered_map<QSSource, KZAuthorizationRecord> result;
            // A failed read leaves the result empty, and the list then shows the "none" row as if
            // there were no sources.
            if (!error) {
                for (const auto& [source, record] : records) result.emplace(source, KZAuthorizationRecord(record));
            }
            DQQueue::main()->async([weakSelf, result = std::move(result)]() mutable {
                auto self = std::static_pointer_cast<KZProfileSharingTableViewController>(weakSelf.lock());
                if (!self) return;
                // The sources must be sorted before the next line moves the records away.
                // Replacing both in one go on the main queue keeps rows and records matched
                // whenever the table asks for cells.
                self->_characteristicSharingSources = _sortedSourcesFromAuthorizationRecords(result);
                self->_characteristicAuthorizationRecordsBySource = std::move(result);
                self->_hasLoadedRecords = true;
                self->tableView()->reloadData();
            });
        });
}

int64_t KZProfileSharingTableViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    // At least one row is reported, so an empty list has a place for the "none" text.
    return std::max<int64_t>(1, int64_t(_characteristicSharingSources.size()));
}

std::optional<std::string> KZProfileSharingTableViewController::titleForHeaderInSection(TKTableView&, int64_t)
{
    return qs_localizedUppercaseString(KZProfileLocalizedString("ALLOW_READ_ACCESS_HEADER"));
}

std::optional<std::string> KZProfileSharingTableViewController::titleForFooterInSection(TKTableView&, int64_t)
{
    return BSStringWithFormat(KZProfileLocalizedString("DATA_TYPE_SHARING_EXPLANATION"),
        _dataUnit ? _dataUnit->embeddedDisplayName() : std::string());
}

TKTableViewCellRef KZProfileSharingTableViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // This has to come first: row 0 exists even when there is no source to index.
    if (_characteristicSharingSources.empty()) {
        auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "none");
        cell->textLabel()->setText(KZProfileLocalizedString("NONE"));
        cell->textLabel()->setTextColor(TKColor::lightGrayColor());
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
        return cell;
    }
    // A reused cell still carries another source's name, icon and switch state, so all of them are
    // set again below.
    auto cell = std::dynamic_pointer_cast<QSSwitchTableViewCell>(tableView.dequeueReusableCellWithIdentifier("source"));
    if (!cell) cell = std::make_shared<QSSwitchTableViewCell>(TKTableViewCellStyleDefault, "source");
    cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    cell->setDelegate(std::static_pointer_cast<KZProfileSharingTableViewController>(shared_from_this()));
    const QSSource& source = _characteristicSharingSources[size_t(indexPath.row)];
    cell->setDisplayText(source.name());
    cell->setIconImage(KZImageForSource(source));
    const auto* record = recordForSource(source);
    // A source without a record is shown as off.
    cell->setOn(record && QSAuthorizationStatusAllowsReading(record->status()));
    return cell;
}

void KZProfileSharingTableViewController::willDisplayCell(
    TKTableView&, const TKTableViewCellRef& cell, const TKIndexPath&)
{
    if (auto icon = cell->imageView() ? cell->imageView()->image() : nullptr) {
        // The separator starts after the icon and a margin on both sides of it: an icon 29 wide
        // with a left margin of 16 gives 29 + 32 = 61. Rows without an icon keep their inset.
        cell->setSeparatorInset({0, icon->size().width + 2 * cell->layoutMargins().left, 0, 0});
    }
}

// A cell that is no longer in the table, or whose row has no source, is ignored.
void KZProfileSharingTableViewController::switchCellValueChanged(QSSwitchTableViewCell& cell, bool value)
{
    auto indexPath = tableView()->indexPathForCell(cell);
    if (!indexPath || size_t(indexPath->row) >= _characteristicSharingSources.size()) return;
    // The source is copied because the callbacks below run later, when the list may have been
    // replaced.
    const QSSource source = _characteristicSharingSources[size_t(indexPath->row)];
    auto it = _characteristicAuthorizationRecordsBySource.find(source);
    if (it == _characteristicAuthorizationRecordsBySource.end() || !_healthStore) return;
    const int64_t previous = it->second.status();
    const int64_t status = statusForSwitch(value, it->second);
    // The record changes before the store answers, so a cell redrawn in the meantime shows the new
    // position. The previous status is kept for going back.
    it->second.setStatus(status);
    ++_pendingWrites;
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // The type can be used without a check here, since records are loaded only when there is one.
    _healthStore->setAuthorizationStatuses({{_characteristicType->code(), status}}, source.bundleIdentifier(),
        [weakSelf, source, previous](bool success, const BSErrorRef& error) {
            if (!success)
                QSLogLegacy().error("Error saving sharing state: %@", error ? error->description() : std::string());
            DQQueue::main()->async([weakSelf, source, previous, success] {
                auto self = std::static_pointer_cast<KZProfileSharingTableViewController>(weakSelf.lock());
                if (!self) return;
                // The count goes down on success and on failure alike, so it has to come before
                // the early return.
                --self->_pendingWrites;
                if (success) return;
                // The store kept the old status: so do the record and the switch.
                auto found = self->_characteristicAuthorizationRecordsBySource.find(source);
                // The record is looked up again because a new read may have replaced the map since
                // the switch was flipped.
                if (found != self->_characteristicAuthorizationRecordsBySource.end()) found->second.setStatus(previous);
                self->tableView()->reloadData();
            });
        });
}
