/*
 * Files data units into category sections by promotion, favourite status and the age of their
 * latest sample, and maps those sections to table sections and rows. The unit lists are the
 * source, and _setupRowsInUse derives the visible sections and row kinds from them. Filing new
 * summaries moves units between lists and returns the matching table changes: deletions in the
 * numbering before the move, insertions in the numbering after it. That makes the order of steps
 * in _filterSummariesIntoSections essential.
 */
#include "KZRireriZataCategorySectionModel.h"

#include "BSCalendar.h"
#include "BSStringCompare.h"

#include <algorithm>
#include <climits>

namespace {

// Sections that hold data types.
constexpr uint64_t kListSections[] = {1, 2, 3, 4, 5, 6, 7, 9};

// Both filing passes sort with this comparison, one of them with its arguments swapped.
bool nameLess(const QSDataUnitRef& a, const QSDataUnitRef& b)
{
    return BSLocalizedCaseInsensitiveCompare(a->displayName(), b->displayName()) < 0;
}

} // namespace

KZRireriZataCategorySectionModel::KZRireriZataCategorySectionModel(
    std::vector<QSDataUnitRef> dataUnits, bool isTopLevelCategory, std::function<bool()> appsCondition)
    : _dataUnits(std::move(dataUnits))
    , _isTopLevelCategory(isTopLevelCategory)
    , _appsCondition(std::move(appsCondition))
{
    // The order matters: the rows are derived from the lists, so the lists have to be filled
    // first.
    _setupDataUnitsByTypeCodes();
    _setupDefaultUnitSections();
    _setupRowsInUse();
}

void KZRireriZataCategorySectionModel::_setupDataUnitsByTypeCodes()
{
    for (const auto& dataUnit : _dataUnits) {
        // A unit without an object type gets no entry, so filing never moves it and it stays in
        // the list for no recorded data. If two units share a code, the later one takes the entry.
        if (dataUnit->objectType()) _dataUnitsByTypeCodes[dataUnit->objectType()->code()] = dataUnit;
    }
}

void KZRireriZataCategorySectionModel::_setupDefaultUnitSections()
{
    for (uint64_t section = KZCategorySectionPromoted; section <= KZCategorySectionOlder; ++section) {
        // Empty lists are stored too, because later lookups use at(), which throws on a missing
        // key.
        _dashboardUnitsInSections[section] = {};
    }
    // Until summaries arrive, each unit counts as having no data. The given order is kept, and
    // since later insertions look for their place by name, the units should come in sorted by
    // name.
    _dashboardUnitsInSections[KZCategorySectionNoRecordedData] = _dataUnits;
}

// --- Rows in use ---

bool KZRireriZataCategorySectionModel::_listIsNotEmpty(uint64_t section) const
{
    auto list = _dashboardUnitsInSections.find(section);
    return list != _dashboardUnitsInSections.end() && !list->second.empty();
}

bool KZRireriZataCategorySectionModel::_shouldShowSection(uint64_t section) const
{
    switch (section) {
    case KZCategorySectionPromoted: return _shouldShowPromotedSection();
    case KZCategorySectionFavorites: return _shouldShowFavoritesSection();
    case KZCategorySectionToday: return _shouldShowTodaySection();
    case KZCategorySectionThisWeek: return _shouldShowThisWeekSection();
    case KZCategorySectionThisMonth: return _shouldShowThisMonthSection();
    case KZCategorySectionThisYear: return _shouldShowThisYearSection();
    case KZCategorySectionOlder: return _shouldShowOlderSection();
    case KZCategorySectionApps: return _shouldShowAppsSection();
    case KZCategorySectionNoRecordedData: return _shouldShowNoRecordedDataSection();
    // An unknown section is not shown. The header also ends here, but _setupRowsInUse adds it
    // without asking.
    default: return false;
    }
}

void KZRireriZataCategorySectionModel::_setupRowsInUse()
{
    // The header is always table section 0, even for a category that is not top level; it then has
    // no rows entry and counts zero rows.
    std::vector<uint64_t> sections{KZCategorySectionHeader};
    std::map<uint64_t, std::vector<uint64_t>> rows;
    if (_isTopLevelCategory) rows[KZCategorySectionHeader] = {KZCategoryRowKindPrimaryTitle, KZCategoryRowKindVideo};
    for (uint64_t section = KZCategorySectionPromoted; section <= KZCategorySectionNoRecordedData; ++section) {
        std::vector<uint64_t> kinds;
        if (_shouldShowSection(section)) {
            sections.push_back(section);
            if (section == KZCategorySectionApps) {
                kinds = {KZCategoryRowKindSectionTitle, KZCategoryRowKindApps};
            } else {
                // The title row here and the offset in _tableViewRowOffsetFromCategorySection must
                // agree. Two favourites make three rows, the title and two dashboards, while two
                // promoted units make just two rows.
                if (section != KZCategorySectionPromoted) kinds.push_back(KZCategoryRowKindSectionTitle);
                for (const auto& dataUnit : _dashboardUnitsInSections.at(section)) {
                    if (section == KZCategorySectionPromoted) {
                        kinds.push_back(
                            dataUnit->isActivitySummary() ? KZCategoryRowKindActivityRing : KZCategoryRowKindDashboard);
                    } else if (section == KZCategorySectionFavorites) {
                        kinds.push_back(KZCategoryRowKindDashboard);
                    } else if (section == KZCategorySectionNoRecordedData) {
                        kinds.push_back(KZCategoryRowKindNoRecordedData);
                    } else {
                        kinds.push_back(KZCategoryRowKindDashboardChartless);
                    }
                }
            }
        }
        rows[section] = std::move(kinds);
    }
    // Both tables are replaced together once complete, since index paths are resolved through the
    // first and then the second.
    _categoryDetailSectionTypes = std::move(sections);
    _rowsForKZCategorySection = std::move(rows);
}

// --- Mappings ---

int64_t KZRireriZataCategorySectionModel::numberOfRowsInSection(int64_t section) const
{
    auto rows = _rowsForKZCategorySection.find(_categoryDetailSectionForTableViewSection(section));
    // An out-of-range table section resolves to a value without a rows entry and so counts zero
    // rows.
    return rows == _rowsForKZCategorySection.end() ? 0 : int64_t(rows->second.size());
}

uint64_t KZRireriZataCategorySectionModel::_categoryDetailSectionForTableViewSection(int64_t section) const
{
    // INT64_MAX serves as the value for no section; the lookups that use find() then come back
    // empty.
    if (section < 0 || size_t(section) >= _categoryDetailSectionTypes.size()) return uint64_t(INT64_MAX);
    return _categoryDetailSectionTypes[size_t(section)];
}

uint64_t KZRireriZataCategorySectionModel::_categoryDetailSectionForTableViewIndexPath(
    const TKIndexPath& indexPath) const
{
    return _categoryDetailSectionForTableViewSection(indexPath.section);
}

std::optional<int64_t> KZRireriZataCategorySectionModel::_tableViewSectionForCategoryDetailSection(
    uint64_t section) const
{
    auto found = std::find(_categoryDetailSectionTypes.begin(), _categoryDetailSectionTypes.end(), section);
    if (found == _categoryDetailSectionTypes.end()) return std::nullopt;
    // The position in the visible list is the table section. With header, favourites and older
    // shown, older is section 2, and a section that is not shown has no number.
    return int64_t(found - _categoryDetailSectionTypes.begin());
}

int64_t KZRireriZataCategorySectionModel::_tableViewRowOffsetFromCategorySection(uint64_t section)
{
    // Skips the title row, so row 1 of the favourites is unit 0, whereas row 0 of the promoted
    // section is already a unit.
    return section == KZCategorySectionPromoted ? 0 : 1;
}

KZTimeScope KZRireriZataCategorySectionModel::_displayTimeScopeForCategorySection(uint64_t section)
{
    switch (section) {
    case KZCategorySectionToday:
    case KZCategorySectionNoRecordedData: return KZTimeScopeDay;
    case KZCategorySectionThisMonth: return KZTimeScopeMonth;
    case KZCategorySectionThisYear:
    case KZCategorySectionOlder: return KZTimeScopeYear;
    default: return KZTimeScopeWeek;
    }
}

KZTimeScope KZRireriZataCategorySectionModel::_detailTimeScopeForCategorySection(uint64_t section)
{
    switch (section) {
    case KZCategorySectionThisMonth: return KZTimeScopeMonth;
    case KZCategorySectionThisYear:
    case KZCategorySectionOlder: return KZTimeScopeYear;
    case KZCategorySectionNoRecordedData: return KZTimeScopeDay;
    // Today falls through to the week here, the one section whose detail scope differs from its
    // display scope, which is the day.
    default: return KZTimeScopeWeek;
    }
}

uint64_t KZRireriZataCategorySectionModel::rowKindAtIndexPath(const TKIndexPath& indexPath) const
{
    // Both at() calls throw on an index path outside the table, so callers must pass a valid one.
    // _dataUnitAtIndexPath returns null in that case.
    return _rowsForKZCategorySection.at(_categoryDetailSectionForTableViewIndexPath(indexPath))
        .at(size_t(indexPath.row));
}

QSDataUnitRef KZRireriZataCategorySectionModel::_dataUnitAtIndexPath(const TKIndexPath& indexPath) const
{
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    auto list = _dashboardUnitsInSections.find(section);
    if (list == _dashboardUnitsInSections.end()) return nullptr;
    const int64_t index = indexPath.row - _tableViewRowOffsetFromCategorySection(section);
    // A title row gives index -1 and therefore no unit.
    if (index < 0 || size_t(index) >= list->second.size()) return nullptr;
    return list->second[size_t(index)];
}

bool KZRireriZataCategorySectionModel::_isVideoCellAtIndexPath(const TKIndexPath& indexPath) const
{
    if (_categoryDetailSectionForTableViewIndexPath(indexPath) != KZCategorySectionHeader) return false;
    auto rows = _rowsForKZCategorySection.find(KZCategorySectionHeader);
    return rows != _rowsForKZCategorySection.end() && indexPath.row >= 0 && size_t(indexPath.row) < rows->second.size()
        && rows->second[size_t(indexPath.row)] == KZCategoryRowKindVideo;
}

bool KZRireriZataCategorySectionModel::isDataUnitRowAtIndexPath(const TKIndexPath& indexPath) const
{
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    // Row 0 is a title except in the promoted section. A section with no list or an empty one has
    // no unit rows.
    return _listIsNotEmpty(section) && (section == KZCategorySectionPromoted || indexPath.row > 0);
}

// --- Filing ---

std::map<int64_t, _QSSummary> KZRireriZataCategorySectionModel::_summaryDictionaryByTypeCodes(
    const std::vector<_QSSummary>& summaries)
{
    std::map<int64_t, _QSSummary> byCode;
    // When a type code occurs twice, the later summary replaces the earlier one.
    for (const auto& summary : summaries) byCode.insert_or_assign(summary.typeCode(), summary);
    return byCode;
}

void KZRireriZataCategorySectionModel::_updateLatestSummariesWithNewSummaries(
    const std::map<int64_t, _QSSummary>& summaries)
{
    // The new set replaces the old one entirely; a unit missing from it does not keep its former
    // summary but gets an empty one below.
    _latestSummaries = summaries;
    const BSCalendar calendar = BSCalendar::currentCalendar();
    for (const auto& dataUnit : _dataUnits) {
        if (!dataUnit->objectType()) continue;
        const int64_t code = dataUnit->objectType()->code();
        if (_latestSummaries.count(code)) continue;
        _QSSummary empty(code);
        // The distant past marks a unit without samples. _targetSectionForSummary checks for
        // exactly this date, so a unit whose data disappeared goes back to the section for no
        // recorded data, unless it is promoted or a favourite.
        empty.setLatestSampleDate(BSDate::distantPast());
        empty.setSummaryDatesUsingCalendar(calendar);
        _latestSummaries.insert_or_assign(code, empty);
    }
}

KZCategorySection KZRireriZataCategorySectionModel::_targetSectionForSummary(
    const _QSSummary& summary, const FilingInputs& inputs) const
{
    // Promotion comes before favourite status, and both come before dates, so such units keep
    // their section even without data.
    if (inputs.promotedTypeCodes.count(summary.typeCode())) return KZCategorySectionPromoted;
    auto dataUnit = _dataUnitsByTypeCodes.find(summary.typeCode());
    if (dataUnit != _dataUnitsByTypeCodes.end()
        && inputs.favoriteDataUnitIdentifiers.count(dataUnit->second->dataUnitIdentifier())) {
        return KZCategorySectionFavorites;
    }
    const BSDate& latest = summary.latestSampleDate();
    // The starts are tested from the day outwards, and the first one strictly before the sample
    // decides. On a Thursday, a sample from Tuesday fails the day test and lands in this week,
    // even if the month began on Wednesday.
    if (inputs.startOfDay < latest) return KZCategorySectionToday;
    if (inputs.startOfWeek < latest) return KZCategorySectionThisWeek;
    if (inputs.startOfMonth < latest) return KZCategorySectionThisMonth;
    if (inputs.startOfYear < latest) return KZCategorySectionThisYear;
    return latest == BSDate::distantPast() ? KZCategorySectionNoRecordedData : KZCategorySectionOlder;
}

std::optional<std::pair<uint64_t, size_t>> KZRireriZataCategorySectionModel::_currentIndexPathForQSDataTypeCode(
    int64_t typeCode) const
{
    // Searches the lists as they are at this moment, so the index returned already reflects units
    // erased earlier in the same filing.
    for (const auto& [section, list] : _dashboardUnitsInSections) {
        for (size_t index = 0; index < list.size(); ++index) {
            if (list[index]->objectType() && list[index]->objectType()->code() == typeCode) {
                return std::make_pair(section, index);
            }
        }
    }
    return std::nullopt;
}

std::vector<TKIndexPath> KZRireriZataCategorySectionModel::_tableViewIndexPathsToDeleteFromLatestSummaries(
    const FilingInputs& inputs)
{
    // The pointers refer to entries of _latestSummaries, which must not be changed while this
    // vector is in use.
    std::vector<std::pair<QSDataUnitRef, const _QSSummary*>> ordered;
    for (const auto& [code, summary] : _latestSummaries) {
        auto dataUnit = _dataUnitsByTypeCodes.find(code);
        if (dataUnit != _dataUnitsByTypeCodes.end()) ordered.emplace_back(dataUnit->second, &summary);
    }
    // Descending by name: later rows of a list go before earlier ones, so each recorded row is
    // where it stood before this filing.
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return nameLess(b.first, a.first); });
    std::vector<TKIndexPath> deletions;
    for (const auto& [dataUnit, summary] : ordered) {
        auto current = _currentIndexPathForQSDataTypeCode(summary->typeCode());
        if (!current) continue;
        const KZCategorySection target = _targetSectionForSummary(*summary, inputs);
        // A unit that stays in its section causes no table change.
        if (target == current->first) continue;
        auto& list = _dashboardUnitsInSections[current->first];
        // With A, B and C as favourites and A and C leaving, C goes first from index 2 and is
        // recorded as row 3, then A from index 0 as row 1. Going forwards, erasing A would have
        // shifted C to row 2.
        list.erase(list.begin() + int64_t(current->second));
        // _setupRowsInUse has not run yet, so this is still the old section number, as deletions
        // require. Rows of a section that was not shown are left out.
        if (auto tableSection = _tableViewSectionForCategoryDetailSection(current->first)) {
            const int64_t row = _tableViewRowOffsetFromCategorySection(current->first) + int64_t(current->second);
            deletions.push_back(TKIndexPath::forRow(row, *tableSection));
        }
    }
    return deletions;
}

std::vector<KZRireriZataCategorySectionModel::ModelIndexPath>
KZRireriZataCategorySectionModel::_modelIndexPathsToAddFromLatestSummaries(const FilingInputs& inputs)
{
    std::vector<std::pair<QSDataUnitRef, const _QSSummary*>> ordered;
    for (const auto& [code, summary] : _latestSummaries) {
        auto dataUnit = _dataUnitsByTypeCodes.find(code);
        if (dataUnit != _dataUnitsByTypeCodes.end()) ordered.emplace_back(dataUnit->second, &summary);
    }
    // Ascending order makes each index final, because later names go in behind. Adding A and C to
    // a list holding B records 0 and 2, their places in A, B, C.
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    std::vector<ModelIndexPath> additions;
    for (const auto& [dataUnit, summary] : ordered) {
        const KZCategorySection target = _targetSectionForSummary(*summary, inputs);
        auto& list = _dashboardUnitsInSections[target];
        if (list.empty()) {
            list.push_back(dataUnit);
            // These paths hold the list index and the category section. They become table rows
            // only after the visible sections have been rebuilt.
            additions.emplace_back(0, target);
            continue;
        }
        bool placed = false;
        for (size_t index = 0; index < list.size(); ++index) {
            const int order = BSLocalizedCaseInsensitiveCompare(list[index]->displayName(), dataUnit->displayName());
            // Units that did not move come through here as well; finding them in place keeps them
            // from being inserted twice.
            if (order == 0 && *list[index] == *dataUnit) {
                placed = true; // already there
                break;
            }
            // The first name that does not sort before the new one marks the place, which keeps
            // the list in name order.
            if (order >= 0) {
                list.insert(list.begin() + int64_t(index), dataUnit);
                additions.emplace_back(int64_t(index), target);
                placed = true;
                break;
            }
        }
        if (!placed) {
            list.push_back(dataUnit);
            additions.emplace_back(int64_t(list.size() - 1), target);
        }
    }
    return additions;
}

std::vector<TKIndexPath> KZRireriZataCategorySectionModel::_tableViewIndexPathsFromModelIndexPaths(
    const std::vector<ModelIndexPath>& paths) const
{
    std::vector<TKIndexPath> result;
    for (const auto& [row, section] : paths) {
        // This lookup needs the rebuilt section list; with the old one, a section that has just
        // appeared would have no number and its rows would be lost.
        if (auto tableSection = _tableViewSectionForCategoryDetailSection(section)) {
            result.push_back(TKIndexPath::forRow(_tableViewRowOffsetFromCategorySection(section) + row, *tableSection));
        }
    }
    return result;
}

std::map<uint64_t, std::optional<int64_t>>
KZRireriZataCategorySectionModel::_tableViewSectionsFromCategoryDetailSections() const
{
    std::map<uint64_t, std::optional<int64_t>> sections;
    for (const uint64_t section : kListSections) sections[section] = _tableViewSectionForCategoryDetailSection(section);
    return sections;
}

std::map<uint64_t, size_t> KZRireriZataCategorySectionModel::_rowCountPerSectionForCategorySections() const
{
    std::map<uint64_t, size_t> counts;
    for (const uint64_t section : kListSections) counts[section] = _dashboardUnitsInSections.at(section).size();
    return counts;
}

std::vector<int64_t> KZRireriZataCategorySectionModel::_deleteEmptySectionsWithOldTableViewSections(
    const std::map<uint64_t, std::optional<int64_t>>& oldSections, const std::map<uint64_t, size_t>& oldCounts,
    const std::map<uint64_t, size_t>& newCounts)
{
    std::vector<int64_t> deleted;
    for (const uint64_t section : kListSections) {
        // The list went from filled to empty, and the section had a number before the change. That
        // old number is the one reported.
        if (oldCounts.at(section) >= 1 && newCounts.at(section) == 0 && oldSections.at(section)) {
            deleted.push_back(*oldSections.at(section));
        }
    }
    return deleted;
}

void KZRireriZataCategorySectionModel::_insertEmptySectionsFromOldCategorySectionRowCounts(
    const std::map<uint64_t, size_t>& oldCounts, const std::map<uint64_t, size_t>& newCounts, Changes& changes) const
{
    for (const uint64_t section : kListSections) {
        // Only a list that went from empty to filled counts as a new section. Its number comes
        // from the rebuilt list, in contrast to the deleted sections.
        if (oldCounts.at(section) != 0 || newCounts.at(section) == 0) continue;
        if (auto tableSection = _tableViewSectionForCategoryDetailSection(section)) {
            changes.insertedSections.push_back(*tableSection);
            // The title row comes with the section; the promoted section has none.
            if (section != KZCategorySectionPromoted)
                changes.insertedTitleRows.push_back(TKIndexPath::forRow(0, *tableSection));
        }
    }
}

KZRireriZataCategorySectionModel::Changes KZRireriZataCategorySectionModel::_filterSummariesIntoSections(
    const std::map<int64_t, _QSSummary>& summaries, const FilingInputs& inputs)
{
    // Has to come first, since both passes below read the stored summaries.
    _updateLatestSummariesWithNewSummaries(summaries);
    // Counts and section numbers are saved before the passes change the lists; afterwards the old
    // numbering could not be recovered.
    const auto oldCounts = _rowCountPerSectionForCategorySections();
    const auto oldSections = _tableViewSectionsFromCategoryDetailSections();
    Changes changes;
    changes.deletedRows = _tableViewIndexPathsToDeleteFromLatestSummaries(inputs);
    const auto additions = _modelIndexPathsToAddFromLatestSummaries(inputs);
    // Stands between the two conversions on purpose: deleted rows were resolved with the old
    // sections, inserted rows need the new ones. If the only unit without data gets a sample
    // today, row 1 of section 1 is deleted along with that section. Today then appears as the new
    // section 1, with its title at row 0 and the unit at row 1.
    _setupRowsInUse();
    changes.insertedRows = _tableViewIndexPathsFromModelIndexPaths(additions);
    const auto newCounts = _rowCountPerSectionForCategorySections();
    // A section can only have emptied if rows were removed, so without deletions the comparison is
    // skipped; the same holds for insertions below.
    if (!changes.deletedRows.empty()) {
        changes.deletedSections = _deleteEmptySectionsWithOldTableViewSections(oldSections, oldCounts, newCounts);
    }
    if (!changes.insertedRows.empty())
        _insertEmptySectionsFromOldCategorySectionRowCounts(oldCounts, newCounts, changes);
    return changes;
}
