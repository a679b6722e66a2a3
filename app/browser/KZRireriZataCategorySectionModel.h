#pragma once

#include "BSDate.h"
#include "KZFormatting.h"
#include "QSDataUnit.h"
#include "TKIndexPath.h"
#include "_QSLatestSummariesQuery.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

enum KZCategorySection : uint64_t {
    KZCategorySectionHeader = 0,
    KZCategorySectionPromoted = 1,
    KZCategorySectionFavorites = 2,
    KZCategorySectionToday = 3,
    KZCategorySectionThisWeek = 4,
    KZCategorySectionThisMonth = 5,
    KZCategorySectionThisYear = 6,
    KZCategorySectionOlder = 7,
    KZCategorySectionApps = 8,
    KZCategorySectionNoRecordedData = 9,
};

enum KZCategoryRowKind : uint64_t {
    KZCategoryRowKindPrimaryTitle = 0,
    KZCategoryRowKindVideo = 1,
    KZCategoryRowKindSectionTitle = 2,
    KZCategoryRowKindActivityRing = 3,
    KZCategoryRowKindDashboard = 4,
    KZCategoryRowKindDashboardChartless = 5,
    KZCategoryRowKindApps = 6,
    KZCategoryRowKindNoRecordedData = 7,
};

// The sections of a category screen without its table: which data type stands in which
// section, which sections and rows are in use, and what a filing changes in table positions.
// The screen hands it the latest summaries with what it knows of promotion, favourites and the
// day; the table only shows what this answers.
class KZRireriZataCategorySectionModel {
public:
    // What decides the target section of a summary besides its date, read once per filing.
    struct FilingInputs {
        std::set<int64_t> promotedTypeCodes; // object-type codes
        std::set<int64_t> favoriteDataUnitIdentifiers;
        BSDate startOfDay;
        BSDate startOfWeek;
        BSDate startOfMonth;
        BSDate startOfYear;
    };

    // One filing's table changes: deletions as before it, insertions as after it.
    struct Changes {
        std::vector<TKIndexPath> deletedRows;
        std::vector<int64_t> deletedSections;
        std::vector<int64_t> insertedSections;
        std::vector<TKIndexPath> insertedTitleRows;
        std::vector<TKIndexPath> insertedRows;
    };

    // The data types sorted by name; `appsCondition` answers whether the suggested apps show.
    KZRireriZataCategorySectionModel(
        std::vector<QSDataUnitRef> dataUnits, bool isTopLevelCategory, std::function<bool()> appsCondition);

    // Files the summaries (keyed by type code) and answers the table changes.
    Changes _filterSummariesIntoSections(const std::map<int64_t, _QSSummary>& summaries, const FilingInputs& inputs);
    [[nodiscard]] static std::map<int64_t, _QSSummary> _summaryDictionaryByTypeCodes(
        const std::vector<_QSSummary>& summaries);
    [[nodiscard]] KZCategorySection _targetSectionForSummary(
        const _QSSummary& summary, const FilingInputs& inputs) const;
    // Builds the sections and rows in use anew from the lists and the apps condition.
    void _setupRowsInUse();

    // One test per section; the sections in use are the ones these answer true for.
    [[nodiscard]] bool _shouldShowPromotedSection() const { return _listIsNotEmpty(KZCategorySectionPromoted); }
    [[nodiscard]] bool _shouldShowFavoritesSection() const { return _listIsNotEmpty(KZCategorySectionFavorites); }
    [[nodiscard]] bool _shouldShowTodaySection() const { return _listIsNotEmpty(KZCategorySectionToday); }
    [[nodiscard]] bool _shouldShowThisWeekSection() const { return _listIsNotEmpty(KZCategorySectionThisWeek); }
    [[nodiscard]] bool _shouldShowThisMonthSection() const { return _listIsNotEmpty(KZCategorySectionThisMonth); }
    [[nodiscard]] bool _shouldShowThisYearSection() const { return _listIsNotEmpty(KZCategorySectionThisYear); }
    [[nodiscard]] bool _shouldShowOlderSection() const { return _listIsNotEmpty(KZCategorySectionOlder); }
    [[nodiscard]] bool _shouldShowAppsSection() const { return _appsCondition && _appsCondition(); }
    [[nodiscard]] bool _shouldShowNoRecordedDataSection() const
    {
        return _listIsNotEmpty(KZCategorySectionNoRecordedData);
    }

    // Mappings between table positions and sections.
    [[nodiscard]] int64_t numberOfSections() const { return int64_t(_categoryDetailSectionTypes.size()); }
    [[nodiscard]] int64_t numberOfRowsInSection(int64_t section) const;
    [[nodiscard]] uint64_t _categoryDetailSectionForTableViewSection(int64_t section) const;
    [[nodiscard]] uint64_t _categoryDetailSectionForTableViewIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] std::optional<int64_t> _tableViewSectionForCategoryDetailSection(uint64_t section) const;
    [[nodiscard]] static int64_t _tableViewRowOffsetFromCategorySection(uint64_t section);
    [[nodiscard]] static KZTimeScope _displayTimeScopeForCategorySection(uint64_t section);
    [[nodiscard]] static KZTimeScope _detailTimeScopeForCategorySection(uint64_t section);
    [[nodiscard]] uint64_t rowKindAtIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] QSDataUnitRef _dataUnitAtIndexPath(const TKIndexPath& indexPath) const;
    [[nodiscard]] bool _isVideoCellAtIndexPath(const TKIndexPath& indexPath) const;
    // A row of a section holding data types other than its title row (the promoted section has none).
    [[nodiscard]] bool isDataUnitRowAtIndexPath(const TKIndexPath& indexPath) const;

    [[nodiscard]] const std::vector<QSDataUnitRef>& dataUnits() const { return _dataUnits; }
    [[nodiscard]] const std::vector<uint64_t>& categoryDetailSectionTypes() const
    {
        return _categoryDetailSectionTypes;
    }
    [[nodiscard]] const std::map<uint64_t, std::vector<uint64_t>>& rowsForKZCategorySection() const
    {
        return _rowsForKZCategorySection;
    }
    [[nodiscard]] const std::map<uint64_t, std::vector<QSDataUnitRef>>& dashboardUnitsInSections() const
    {
        return _dashboardUnitsInSections;
    }
    [[nodiscard]] const std::map<int64_t, QSDataUnitRef>& dataUnitsByTypeCodes() const { return _dataUnitsByTypeCodes; }
    [[nodiscard]] const std::map<int64_t, _QSSummary>& latestSummaries() const { return _latestSummaries; }

private:
    using ModelIndexPath = std::pair<int64_t, uint64_t>; // (row in the list, category section)

    void _setupDataUnitsByTypeCodes();
    void _setupDefaultUnitSections();
    [[nodiscard]] bool _listIsNotEmpty(uint64_t section) const;
    [[nodiscard]] bool _shouldShowSection(uint64_t section) const;
    void _updateLatestSummariesWithNewSummaries(const std::map<int64_t, _QSSummary>& summaries);
    [[nodiscard]] std::optional<std::pair<uint64_t, size_t>> _currentIndexPathForQSDataTypeCode(int64_t typeCode) const;
    [[nodiscard]] std::vector<TKIndexPath> _tableViewIndexPathsToDeleteFromLatestSummaries(const FilingInputs& inputs);
    [[nodiscard]] std::vector<ModelIndexPath> _modelIndexPathsToAddFromLatestSummaries(const FilingInputs& inputs);
    [[nodiscard]] std::vector<TKIndexPath> _tableViewIndexPathsFromModelIndexPaths(
        const std::vector<ModelIndexPath>& paths) const;
    [[nodiscard]] std::map<uint64_t, std::optional<int64_t>> _tableViewSectionsFromCategoryDetailSections() const;
    [[nodiscard]] std::map<uint64_t, size_t> _rowCountPerSectionForCategorySections() const;
    [[nodiscard]] static std::vector<int64_t> _deleteEmptySectionsWithOldTableViewSections(
        const std::map<uint64_t, std::optional<int64_t>>& oldSections, const std::map<uint64_t, size_t>& oldCounts,
        const std::map<uint64_t, size_t>& newCounts);
    void _insertEmptySectionsFromOldCategorySectionRowCounts(const std::map<uint64_t, size_t>& oldCounts,
        const std::map<uint64_t, size_t>& newCounts, Changes& changes) const;

    std::vector<QSDataUnitRef> _dataUnits;
    bool _isTopLevelCategory = false;
    std::function<bool()> _appsCondition;
    std::map<uint64_t, std::vector<QSDataUnitRef>> _dashboardUnitsInSections;
    std::map<int64_t, QSDataUnitRef> _dataUnitsByTypeCodes;
    std::map<int64_t, _QSSummary> _latestSummaries;
    std::map<uint64_t, std::vector<uint64_t>> _rowsForKZCategorySection;
    std::vector<uint64_t> _categoryDetailSectionTypes;
};
