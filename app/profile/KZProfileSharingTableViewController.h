/*
 * Lists apps against one characteristic and turns a switch into a change of read access. Records
 * arrive as a map from source to record; the sources are sorted into a vector that gives the row
 * order, and a row finds its record by looking its source up in the map. The vector and the map
 * therefore have to be replaced together, or a row could name a source that has no record.
 */
#pragma once

#include "KZAuthorizationRecord.h"
#include "QSDataUnit.h"
#include "QSObjectType.h"
#include "QSSource.h"
#include "QSSwitchTableViewCell.h"
#include "QSTableViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KZControllerManager;
class QSHealthStore;
class QSTitledIconView;
class TKView;

// The apps that asked to read one characteristic, each with a switch that grants or withdraws
// read access at once.
class KZProfileSharingTableViewController : public QSTableViewController, public QSSwitchTableViewCellDelegate {
public:
    KZProfileSharingTableViewController(std::shared_ptr<KZControllerManager> controllerManager,
        std::shared_ptr<const QSCharacteristicType> characteristicType);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    void willDisplayCell(TKTableView& tableView, const TKTableViewCellRef& cell, const TKIndexPath& indexPath) override;
    // Receives the cell and the new value but no row, so the app concerned has to be worked out
    // from the cell.
    void switchCellValueChanged(QSSwitchTableViewCell& cell, bool value) override;

    // The status a switch writes: 101/102 when the app asked to write and may, else 103/104.
    [[nodiscard]] static int64_t statusForSwitch(bool on, const KZAuthorizationRecord& record);

    [[nodiscard]] const std::vector<QSSource>& characteristicSharingSources() const
    {
        return _characteristicSharingSources;
    }
    // A pointer rather than a reference, so a source without a record can give null. It owns
    // nothing: do not keep it across a reload of the records.
    [[nodiscard]] const KZAuthorizationRecord* recordForSource(const QSSource& source) const;
    // The records have been read (the list shows them).
    [[nodiscard]] bool hasLoadedRecords() const { return _hasLoadedRecords; }
    [[nodiscard]] const std::unordered_map<QSSource, KZAuthorizationRecord>&
    characteristicAuthorizationRecordsBySource() const
    {
        return _characteristicAuthorizationRecordsBySource;
    }
    [[nodiscard]] int64_t pendingWrites() const { return _pendingWrites; }
    [[nodiscard]] const std::shared_ptr<TKView>& footerView() const { return _footerView; }

    void _getAuthorizationRecordsForType(const QSObjectTypeRef& type);
    // An unordered_map has no dependable iteration order, so the rows need this sorted list to
    // keep their places. Being static, it works from its argument alone.
    [[nodiscard]] static std::vector<QSSource> _sortedSourcesFromAuthorizationRecords(
        const std::unordered_map<QSSource, KZAuthorizationRecord>& records);

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<const QSCharacteristicType> _characteristicType;
    std::vector<QSSource> _characteristicSharingSources;
    // Keyed by QSSource itself, which therefore needs a hash and an equality that agree with each
    // other.
    std::unordered_map<QSSource, KZAuthorizationRecord> _characteristicAuthorizationRecordsBySource;
    std::shared_ptr<QSTitledIconView> _headerView;
    std::shared_ptr<TKView> _footerView;
    QSDataUnitRef _dataUnit;
    bool _hasLoadedRecords = false;
    // A count and not a flag, because several switches can be flipped before the first write
    // returns: after two flips and one answer, 1 is still open.
    int64_t _pendingWrites = 0;
};
