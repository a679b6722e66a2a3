#include "KZRireriZataCategoryViewController.h"

#include "BSLocale.h"
#include "BSStringCompare.h"
#include "BSStringWithFormat.h"
#include "BSUserDefaults.h"
#include "DQQueue.h"
#include "KZBrowserCells.h"
#include "KZBrowserImages.h"
#include "KZBrowserStorePage.h"
#include "KZControllerManager.h"
#include "KZDashboardCellForceTouchDelegate.h"
#include "KZDashboardChartItem.h"
#include "KZDataUnitDetailPreviewingViewController.h"
#include "KZDataUnitDetailViewController.h"
#include "KZFormatting.h"
#include "KZRireriZataCategoryCells.h"
#include "KZRireriZataCategoryPrimaryTitleTableViewCell.h"
#include "KZRireriZataCategoryVideoDataProvider.h"
#include "KZRireriZataCategoryVideoPlayerViewController.h"
#include "KZRireriZataCategoryVideoTableViewCell.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZSelectedTimeScopeController.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZStoreDataProvider.h"
#include "KZUserActivityManager.h"
#include "KZVideoURLManager.h"
#include "QSDataUnitController.h"
#include "QSNavigationController.h"
#include "QSUnitController.h"
#include "TKColor.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "_QSBehavior.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Sections that hold data types.
constexpr uint64_t kListSections[] = {1, 2, 3, 4, 5, 6, 7, 9};

bool nameLess(const QSDataUnitRef& a, const QSDataUnitRef& b) { return BSLocalizedCaseInsensitiveCompare(a->displayName(), b->displayName()) < 0; }

const char* titleKeyForSection(uint64_t section)
{
    switch (section) {
    case KZCategorySectionFavorites:
        return "FAVORITES";
    case KZCategorySectionToday:
        return "TODAY";
    case KZCategorySectionThisWeek:
        return "THIS_WEEK";
    case KZCategorySectionThisMonth:
        return "THIS_MONTH";
    case KZCategorySectionThisYear:
        return "THIS_YEAR";
    case KZCategorySectionOlder:
        return "OLDER";
    case KZCategorySectionApps:
        return "RECOMMENDED_APPS";
    case KZCategorySectionNoRecordedData:
        return "NO_RECORDED_DATA";
    default:
        return nullptr;
    }
}

std::string reuseIdentifierForRowKind(uint64_t kind)
{
    switch (kind) {
    case KZCategoryRowKindPrimaryTitle:
        return "PrimaryTitleTableViewCell";
    case KZCategoryRowKindVideo:
        return "VideoTableViewCell";
    case KZCategoryRowKindSectionTitle:
        return "SecondaryTitleTableViewCell";
    case KZCategoryRowKindActivityRing:
        return "ActivityRingTableViewCell";
    case KZCategoryRowKindDashboard:
        return "DashboardTableViewCell";
    case KZCategoryRowKindDashboardChartless:
        return "DashboardChartlessTableViewCell";
    case KZCategoryRowKindApps:
        return "AppSwooshTableViewCell";
    default:
        return "NoRecordedDataTableViewCell";
    }
}

// The first-time mark: 80 % of the duration, in the duration's timescale, truncated.
TKMediaTime firstTimeMark(const std::shared_ptr<TKPlayer>& player)
{
    TKMediaTime duration = TKMediaTimeZero;
    if (player && player->currentItem() && player->currentItem()->asset()) {
        const TKMediaTime assetDuration = player->currentItem()->asset()->duration();
        if (assetDuration.isValid() && !assetDuration.isIndefinite()) duration = assetDuration;
    }
    return TKMediaTimeMake(int64_t(std::trunc(double(duration.value) * double(0.8f))), duration.timescale);
}

} // namespace

std::shared_ptr<KZRireriZataCategoryViewController> KZRireriZataCategoryViewController::create(std::vector<QSDataUnitRef> dataUnits,
    std::shared_ptr<KZControllerManager> controllerManager, const std::string& title, QSDataCategoryRef category)
{
    std::shared_ptr<KZRireriZataCategoryViewController> screen(
        new KZRireriZataCategoryViewController(std::move(dataUnits), std::move(controllerManager), title, std::move(category)));
    screen->_setupObservers();
    screen->_loadStoreData(nullptr);
    return screen;
}

KZRireriZataCategoryViewController::KZRireriZataCategoryViewController(std::vector<QSDataUnitRef> dataUnits,
    std::shared_ptr<KZControllerManager> controllerManager, const std::string& title, QSDataCategoryRef category)
    : _dataUnits(std::move(dataUnits))
    , _controllerManager(std::move(controllerManager))
    , _category(std::move(category))
{
    setTitle(title);
    _setupFirstTimeExperience();
    _setupDataUnitsByTypeCodes();
    _setupDefaultUnitSections();
    _setupRowsInUse();
}

KZRireriZataCategoryViewController::~KZRireriZataCategoryViewController()
{
    for (auto token : _observerTokens) BSNotificationCenter::defaultCenter().removeObserver(token);
    _controllerManager->dateCache()->removeObserver(this);
    // The favourites and date-range controllers hold their observers weakly.
    _stopVideoObserver();
}

std::shared_ptr<KZRireriZataCategoryViewController> KZRireriZataCategoryViewController::_self()
{
    return std::static_pointer_cast<KZRireriZataCategoryViewController>(shared_from_this());
}

std::shared_ptr<TKTableView> KZRireriZataCategoryViewController::tableView()
{
    if (!isViewLoaded()) (void)view();
    return _tableView;
}

// --- Construction steps ---

void KZRireriZataCategoryViewController::_setupFirstTimeExperience()
{
    if (!_category || _category->categoryName().empty()) return;
    _firstTimeExperienceCompleted = BSUserDefaults::standardUserDefaults().boolForKey(_firstTimeExperienceKey(_category->categoryName()));
    _videoDataProvider = std::make_shared<KZRireriZataCategoryVideoDataProvider>(_category);
}

void KZRireriZataCategoryViewController::_setupDataUnitsByTypeCodes()
{
    for (const auto& dataUnit : _dataUnits) {
        if (dataUnit->objectType()) _dataUnitsByTypeCodes[dataUnit->objectType()->code()] = dataUnit;
    }
}

void KZRireriZataCategoryViewController::_setupDefaultUnitSections()
{
    for (uint64_t section = KZCategorySectionPromoted; section <= KZCategorySectionOlder; ++section) _dashboardUnitsInSections[section] = {};
    _dashboardUnitsInSections[KZCategorySectionNoRecordedData] = _dataUnits;
}

void KZRireriZataCategoryViewController::_setupObservers()
{
    auto self = _self();
    _controllerManager->dateCache()->addObserver(self);
    _controllerManager->favoriteDataUnitsController()->addObserver(self);
    _controllerManager->sampleTypeDateRangeController()->addObserver(self);
    auto& center = BSNotificationCenter::defaultCenter();
    std::weak_ptr<KZRireriZataCategoryViewController> weak = self;
    _observerTokens = {
        center.addObserver(self, &KZRireriZataCategoryViewController::_unitPreferencesDidUpdate, QSUnitControllerUnitPreferencesDidChangeNotification),
        center.addWeakObserver(self, KZStoreDataProviderFerrantDataIsAvailable, nullptr, nullptr,
            [weak](const BSNotification& notification) {
                if (auto strong = weak.lock()) strong->_loadStoreData(&notification);
            }),
        center.addObserver(self, &KZRireriZataCategoryViewController::_showAppsRowIfNecessary, KZStoreDataProviderReceivedStoreData),
        center.addObserver(self, &KZRireriZataCategoryViewController::_significantTimeChange, QSDateCacheSignificantTimeChangeNotification),
        center.addObserver(self, &KZRireriZataCategoryViewController::_localeDidChange, BSCurrentLocaleDidChangeNotification),
        center.addObserver(self, &KZRireriZataCategoryViewController::_dataUnitStringsChanged, QSDataUnitControllerDataUnitStringValuesChangedNotification),
    };
    _observing = true;
}

void KZRireriZataCategoryViewController::_loadStoreData(const BSNotification*)
{
    if (_category) KZStoreDataProvider::sharedInstance()->downloadStoreDataForQSCategoryIfNecessary(*_category);
}

// --- Rows in use and mappings ---

bool KZRireriZataCategoryViewController::_shouldShowSection(uint64_t section) const
{
    if (section == KZCategorySectionApps) return _shouldShowAppsSection();
    auto list = _dashboardUnitsInSections.find(section);
    return list != _dashboardUnitsInSections.end() && !list->second.empty();
}

bool KZRireriZataCategoryViewController::_shouldShowAppsSection() const
{
    if (!_category || !KZStoreDataProvider::sharedInstance()->hasLocalStoreDataForQSDataCategory(*_category)) return false;
    return KZBrowserIsOnDeviceAppInstallationAllowed();
}

void KZRireriZataCategoryViewController::_setupRowsInUse()
{
    std::vector<uint64_t> sections{KZCategorySectionHeader};
    std::map<uint64_t, std::vector<uint64_t>> rows;
    if (_category && _category->isTopLevelCategory()) rows[KZCategorySectionHeader] = {KZCategoryRowKindPrimaryTitle, KZCategoryRowKindVideo};
    for (uint64_t section = KZCategorySectionPromoted; section <= KZCategorySectionNoRecordedData; ++section) {
        std::vector<uint64_t> kinds;
        if (_shouldShowSection(section)) {
            sections.push_back(section);
            if (section == KZCategorySectionApps) {
                kinds = {KZCategoryRowKindSectionTitle, KZCategoryRowKindApps};
            } else {
                if (section != KZCategorySectionPromoted) kinds.push_back(KZCategoryRowKindSectionTitle);
                for (const auto& dataUnit : _dashboardUnitsInSections.at(section)) {
                    if (section == KZCategorySectionPromoted) {
                        kinds.push_back(dataUnit->isActivitySummary() ? KZCategoryRowKindActivityRing : KZCategoryRowKindDashboard);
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
    _categoryDetailSectionTypes = std::move(sections);
    _rowsForKZCategorySection = std::move(rows);
}

uint64_t KZRireriZataCategoryViewController::_categoryDetailSectionForTableViewSection(int64_t section) const
{
    if (section < 0 || size_t(section) >= _categoryDetailSectionTypes.size()) return uint64_t(INT64_MAX);
    return _categoryDetailSectionTypes[size_t(section)];
}

uint64_t KZRireriZataCategoryViewController::_categoryDetailSectionForTableViewIndexPath(const TKIndexPath& indexPath) const
{
    return _categoryDetailSectionForTableViewSection(indexPath.section);
}

std::optional<int64_t> KZRireriZataCategoryViewController::_tableViewSectionForCategoryDetailSection(uint64_t section) const
{
    auto found = std::find(_categoryDetailSectionTypes.begin(), _categoryDetailSectionTypes.end(), section);
    if (found == _categoryDetailSectionTypes.end()) return std::nullopt;
    return int64_t(found - _categoryDetailSectionTypes.begin());
}

int64_t KZRireriZataCategoryViewController::_tableViewRowOffsetFromCategorySection(uint64_t section)
{
    return section == KZCategorySectionPromoted ? 0 : 1;
}

KZTimeScope KZRireriZataCategoryViewController::_displayTimeScopeForCategorySection(uint64_t section)
{
    switch (section) {
    case KZCategorySectionToday:
    case KZCategorySectionNoRecordedData:
        return KZTimeScopeDay;
    case KZCategorySectionThisMonth:
        return KZTimeScopeMonth;
    case KZCategorySectionThisYear:
    case KZCategorySectionOlder:
        return KZTimeScopeYear;
    default:
        return KZTimeScopeWeek;
    }
}

KZTimeScope KZRireriZataCategoryViewController::_detailTimeScopeForCategorySection(uint64_t section)
{
    switch (section) {
    case KZCategorySectionThisMonth:
        return KZTimeScopeMonth;
    case KZCategorySectionThisYear:
    case KZCategorySectionOlder:
        return KZTimeScopeYear;
    case KZCategorySectionNoRecordedData:
        return KZTimeScopeDay;
    default:
        return KZTimeScopeWeek;
    }
}

QSDataUnitRef KZRireriZataCategoryViewController::_dataUnitAtIndexPath(const TKIndexPath& indexPath) const
{
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    auto list = _dashboardUnitsInSections.find(section);
    if (list == _dashboardUnitsInSections.end()) return nullptr;
    const int64_t index = indexPath.row - _tableViewRowOffsetFromCategorySection(section);
    if (index < 0 || size_t(index) >= list->second.size()) return nullptr;
    return list->second[size_t(index)];
}

bool KZRireriZataCategoryViewController::_isVideoCellAtIndexPath(const TKIndexPath& indexPath) const
{
    if (_categoryDetailSectionForTableViewIndexPath(indexPath) != KZCategorySectionHeader) return false;
    auto rows = _rowsForKZCategorySection.find(KZCategorySectionHeader);
    return rows != _rowsForKZCategorySection.end() && indexPath.row >= 0 && size_t(indexPath.row) < rows->second.size()
        && rows->second[size_t(indexPath.row)] == KZCategoryRowKindVideo;
}

// --- Filing ---

std::vector<QSDataUnitRef> KZRireriZataCategoryViewController::_promotedDataUnitsForCurrentCategory() const
{
    const bool withWatchData = _QSBehavior::sharedBehavior().hasPairedWatch() || KZShouldUseDemoData();
    std::vector<QSDataUnitRef> promoted;
    for (const auto& dataUnit : _dataUnits) {
        const int64_t identifier = dataUnit->dataUnitIdentifier();
        if (identifier == 90 || identifier == 58 || (identifier == 86 && withWatchData)) promoted.push_back(dataUnit);
    }
    return promoted;
}

std::set<int64_t> KZRireriZataCategoryViewController::_favoritedDataUnitsSetForCurrentCategory() const
{
    std::set<int64_t> favorites;
    const auto favorited = _controllerManager->favoriteDataUnitsController()->favoritedDataUnits();
    if (!favorited) return favorites;
    for (const auto& dataUnit : _dataUnits) {
        for (const auto& favorite : *favorited) {
            if (favorite && *favorite == *dataUnit) favorites.insert(dataUnit->dataUnitIdentifier());
        }
    }
    return favorites;
}

std::vector<_QSSummary> KZRireriZataCategoryViewController::_createSummariesFromDataUnits(const std::vector<QSDataUnitRef>& dataUnits) const
{
    std::vector<_QSSummary> summaries;
    const BSCalendar calendar = BSCalendar::currentCalendar();
    for (const auto& dataUnit : dataUnits) {
        if (!dataUnit->objectType()) continue;
        BSDate latest = BSDate::distantPast();
        if (auto sampleType = dataUnit->sampleType()) {
            if (auto maximum = _controllerManager->sampleTypeDateRangeController()->dateRangeForSampleType(sampleType).maxValue()) latest = *maximum;
        }
        summaries.emplace_back(dataUnit->objectType()->code(), _QSSummary::Value{}, latest, calendar);
    }
    return summaries;
}

std::map<int64_t, _QSSummary> KZRireriZataCategoryViewController::_summaryDictionaryByTypeCodes(const std::vector<_QSSummary>& summaries)
{
    std::map<int64_t, _QSSummary> byCode;
    for (const auto& summary : summaries) byCode.insert_or_assign(summary.typeCode(), summary);
    return byCode;
}

void KZRireriZataCategoryViewController::_setupSummariesAnimated(bool animated)
{
    _updateTableViewFromSummaries(_createSummariesFromDataUnits(_dataUnits), animated);
    _setupDashboardChartItems();
}

void KZRireriZataCategoryViewController::_updateTableViewFromSummaries(const std::vector<_QSSummary>& summaries, bool animated)
{
    if (summaries.empty() && _favoritedDataUnitsSetForCurrentCategory().empty()) return;
    _filterSummariesIntoSections(_summaryDictionaryByTypeCodes(summaries), animated);
}

void KZRireriZataCategoryViewController::_updateLatestSummariesWithNewSummaries(const std::map<int64_t, _QSSummary>& summaries)
{
    _latestSummaries = summaries;
    const BSCalendar calendar = BSCalendar::currentCalendar();
    for (const auto& dataUnit : _dataUnits) {
        if (!dataUnit->objectType()) continue;
        const int64_t code = dataUnit->objectType()->code();
        if (_latestSummaries.count(code)) continue;
        _QSSummary empty(code);
        empty.setLatestSampleDate(BSDate::distantPast());
        empty.setSummaryDatesUsingCalendar(calendar);
        _latestSummaries.insert_or_assign(code, empty);
    }
}

KZCategorySection KZRireriZataCategoryViewController::_targetSectionForSummary(const _QSSummary& summary) const
{
    for (const auto& promoted : _promotedDataUnitsForCurrentCategory()) {
        if (promoted->objectType() && promoted->objectType()->code() == summary.typeCode()) return KZCategorySectionPromoted;
    }
    auto dataUnit = _dataUnitsByTypeCodes.find(summary.typeCode());
    if (dataUnit != _dataUnitsByTypeCodes.end() && _favoritedDataUnitsSetForCurrentCategory().count(dataUnit->second->dataUnitIdentifier())) {
        return KZCategorySectionFavorites;
    }
    const auto& dateCache = *_controllerManager->dateCache();
    const BSDate& latest = summary.latestSampleDate();
    if (dateCache.startOfDayMidnight() < latest) return KZCategorySectionToday;
    if (dateCache.startOfWeekMidnight() < latest) return KZCategorySectionThisWeek;
    if (dateCache.startOfMonthMidnight() < latest) return KZCategorySectionThisMonth;
    if (dateCache.startOfYearMidnight() < latest) return KZCategorySectionThisYear;
    return latest == BSDate::distantPast() ? KZCategorySectionNoRecordedData : KZCategorySectionOlder;
}

std::optional<std::pair<uint64_t, size_t>> KZRireriZataCategoryViewController::_currentIndexPathForQSDataTypeCode(int64_t typeCode) const
{
    for (const auto& [section, list] : _dashboardUnitsInSections) {
        for (size_t index = 0; index < list.size(); ++index) {
            if (list[index]->objectType() && list[index]->objectType()->code() == typeCode) return std::make_pair(section, index);
        }
    }
    return std::nullopt;
}

std::vector<TKIndexPath> KZRireriZataCategoryViewController::_tableViewIndexPathsToDeleteFromLatestSummaries()
{
    std::vector<std::pair<QSDataUnitRef, const _QSSummary*>> ordered;
    for (const auto& [code, summary] : _latestSummaries) {
        if (auto dataUnit = _dataUnitsByTypeCodes.find(code); dataUnit != _dataUnitsByTypeCodes.end()) ordered.emplace_back(dataUnit->second, &summary);
    }
    // Descending by name: later rows of a list go before earlier ones, so each recorded row is
    // where it stood before this filing.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return nameLess(b.first, a.first); });
    std::vector<TKIndexPath> deletions;
    for (const auto& [dataUnit, summary] : ordered) {
        auto current = _currentIndexPathForQSDataTypeCode(summary->typeCode());
        if (!current) continue;
        const KZCategorySection target = _targetSectionForSummary(*summary);
        if (target == current->first) continue;
        auto& list = _dashboardUnitsInSections[current->first];
        list.erase(list.begin() + int64_t(current->second));
        if (auto tableSection = _tableViewSectionForCategoryDetailSection(current->first)) {
            deletions.push_back(TKIndexPath::forRow(_tableViewRowOffsetFromCategorySection(current->first) + int64_t(current->second), *tableSection));
        }
    }
    return deletions;
}

std::vector<std::pair<int64_t, uint64_t>> KZRireriZataCategoryViewController::_modelIndexPathsToAddFromLatestSummaries()
{
    std::vector<std::pair<QSDataUnitRef, const _QSSummary*>> ordered;
    for (const auto& [code, summary] : _latestSummaries) {
        if (auto dataUnit = _dataUnitsByTypeCodes.find(code); dataUnit != _dataUnitsByTypeCodes.end()) ordered.emplace_back(dataUnit->second, &summary);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    std::vector<std::pair<int64_t, uint64_t>> additions; // (model row, category section)
    for (const auto& [dataUnit, summary] : ordered) {
        const KZCategorySection target = _targetSectionForSummary(*summary);
        auto& list = _dashboardUnitsInSections[target];
        if (list.empty()) {
            list.push_back(dataUnit);
            additions.emplace_back(0, target);
            continue;
        }
        bool placed = false;
        for (size_t index = 0; index < list.size(); ++index) {
            const int order = BSLocalizedCaseInsensitiveCompare(list[index]->displayName(), dataUnit->displayName());
            if (order == 0 && *list[index] == *dataUnit) {
                placed = true; // already there
                break;
            }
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

std::vector<TKIndexPath> KZRireriZataCategoryViewController::_tableViewIndexPathsFromModelIndexPaths(
    const std::vector<std::pair<int64_t, uint64_t>>& paths) const
{
    std::vector<TKIndexPath> result;
    for (const auto& [row, section] : paths) {
        if (auto tableSection = _tableViewSectionForCategoryDetailSection(section)) {
            result.push_back(TKIndexPath::forRow(_tableViewRowOffsetFromCategorySection(section) + row, *tableSection));
        }
    }
    return result;
}

std::map<uint64_t, std::optional<int64_t>> KZRireriZataCategoryViewController::_tableViewSectionsFromCategoryDetailSections() const
{
    std::map<uint64_t, std::optional<int64_t>> sections;
    for (const uint64_t section : kListSections) sections[section] = _tableViewSectionForCategoryDetailSection(section);
    return sections;
}

std::map<uint64_t, size_t> KZRireriZataCategoryViewController::_rowCountPerSectionForCategorySections() const
{
    std::map<uint64_t, size_t> counts;
    for (const uint64_t section : kListSections) counts[section] = _dashboardUnitsInSections.at(section).size();
    return counts;
}

void KZRireriZataCategoryViewController::_deleteEmptySectionsWithOldTableViewSections(const std::map<uint64_t, std::optional<int64_t>>& oldSections,
    const std::map<uint64_t, size_t>& oldCounts, const std::map<uint64_t, size_t>& newCounts)
{
    std::vector<int64_t> deleted;
    for (const uint64_t section : kListSections) {
        if (oldCounts.at(section) >= 1 && newCounts.at(section) == 0 && oldSections.at(section)) deleted.push_back(*oldSections.at(section));
    }
    if (!deleted.empty()) _tableView->deleteSections(deleted, TKTableViewRowAnimationAutomatic);
}

void KZRireriZataCategoryViewController::_insertEmptySectionsFromOldCategorySectionRowCounts(const std::map<uint64_t, size_t>& oldCounts,
    const std::map<uint64_t, size_t>& newCounts)
{
    std::vector<int64_t> sections;
    std::vector<TKIndexPath> titleRows;
    for (const uint64_t section : kListSections) {
        if (oldCounts.at(section) != 0 || newCounts.at(section) == 0) continue;
        if (auto tableSection = _tableViewSectionForCategoryDetailSection(section)) {
            sections.push_back(*tableSection);
            if (section != KZCategorySectionPromoted) titleRows.push_back(TKIndexPath::forRow(0, *tableSection));
        }
    }
    if (!sections.empty()) _tableView->insertSections(sections, TKTableViewRowAnimationAutomatic);
    // The toolkit counts rows of a section inserted in the same batch as part of it; naming its
    // title row again is accepted (see docs/browser.md).
    if (!titleRows.empty()) _tableView->insertRowsAtIndexPaths(titleRows, TKTableViewRowAnimationAutomatic);
}

void KZRireriZataCategoryViewController::_filterSummariesIntoSections(const std::map<int64_t, _QSSummary>& summaries, bool animated)
{
    _updateLatestSummariesWithNewSummaries(summaries);
    if (!animated || !_tableView) {
        (void)_tableViewIndexPathsToDeleteFromLatestSummaries();
        (void)_modelIndexPathsToAddFromLatestSummaries();
        _setupRowsInUse();
        if (_tableView) _tableView->reloadData();
        return;
    }
    const auto oldCounts = _rowCountPerSectionForCategorySections();
    const auto oldSections = _tableViewSectionsFromCategoryDetailSections();
    _tableView->beginUpdates();
    const auto deletions = _tableViewIndexPathsToDeleteFromLatestSummaries();
    if (!deletions.empty()) _tableView->deleteRowsAtIndexPaths(deletions, TKTableViewRowAnimationAutomatic);
    const auto additions = _modelIndexPathsToAddFromLatestSummaries();
    _setupRowsInUse();
    const auto insertions = _tableViewIndexPathsFromModelIndexPaths(additions);
    const auto newCounts = _rowCountPerSectionForCategorySections();
    if (!deletions.empty()) _deleteEmptySectionsWithOldTableViewSections(oldSections, oldCounts, newCounts);
    if (!insertions.empty()) {
        _insertEmptySectionsFromOldCategorySectionRowCounts(oldCounts, newCounts);
        _tableView->insertRowsAtIndexPaths(insertions, TKTableViewRowAnimationAutomatic);
    }
    _tableView->endUpdates();
}

void KZRireriZataCategoryViewController::_setupDashboardChartItems()
{
    if (_dashboardChartItems) return;
    std::map<int64_t, std::shared_ptr<KZDashboardChartItem>> items;
    for (const auto& [section, list] : _dashboardUnitsInSections) {
        for (const auto& dataUnit : list) {
            auto category = _controllerManager->dataCategoryController()->categoryWithID(dataUnit->categoryIdentifier());
            items[dataUnit->dataUnitIdentifier()] = KZDashboardChartItem::create(dataUnit, true, category, _controllerManager, _controllerManager->healthStore());
        }
    }
    _dashboardChartItems = std::move(items);
}

std::shared_ptr<KZDashboardChartItem> KZRireriZataCategoryViewController::_chartItemForDataUnit(const QSDataUnitRef& dataUnit) const
{
    if (!_dashboardChartItems || !dataUnit) return nullptr;
    auto found = _dashboardChartItems->find(dataUnit->dataUnitIdentifier());
    return found == _dashboardChartItems->end() ? nullptr : found->second;
}

// --- Observers ---

void KZRireriZataCategoryViewController::dateCacheDidUpdate(QSDateCache&, const BSNotification&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(true);
    });
}

void KZRireriZataCategoryViewController::_significantTimeChange(const BSNotification&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(true);
    });
}

void KZRireriZataCategoryViewController::favoriteDataUnitsControllerDidUpdate(KZFavoriteDataUnitsController&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(false);
    });
}

void KZRireriZataCategoryViewController::didUpdateDateRanges(KZSampleTypeDateRangeController&,
    const std::unordered_map<QSSampleTypeRef, QSValueRange<BSDate>>&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock()) self->_setupSummariesAnimated(false);
    });
}

void KZRireriZataCategoryViewController::_localeDidChange(const BSNotification&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        auto self = weak.lock();
        if (!self) return;
        if (self->_dashboardChartItems) {
            for (auto& [identifier, item] : *self->_dashboardChartItems) item->setLocaleDidChange(true);
        }
        if (self->_tableView) self->_tableView->reloadData();
    });
}

void KZRireriZataCategoryViewController::_unitPreferencesDidUpdate(const BSNotification&)
{
    DQQueue::main()->async([weak = std::weak_ptr<KZRireriZataCategoryViewController>(_self())] {
        if (auto self = weak.lock(); self && self->_tableView) self->_tableView->reloadData();
    });
}

void KZRireriZataCategoryViewController::_dataUnitStringsChanged(const BSNotification&)
{
    if (_tableView) _tableView->reloadData();
}

// --- Suggested apps ---

std::shared_ptr<KZAppSwooshTableViewCell> KZRireriZataCategoryViewController::_appSwooshCell()
{
    if (!_swooshCell) {
        _swooshCell = KZAppSwooshTableViewCell::createWithCategory(_category, "AppSwooshTableViewCell");
        _swooshCell->setTag(KZCategoryRowKindApps);
        _swooshCell->setDelegate(_self());
        _swooshCell->setHeaderText(BSStringWithFormat(KZLocalizedString("RECOMMENDED_APPS_FOR_%@"), title()));
        auto self = _self();
        KZStoreDataProvider::sharedInstance()->storeDataForQSDataCategory(*_category,
            [self](const std::optional<KZStoreDataProvider::StoreRecords>& records, const BSErrorRef&) {
                if (records && self->_swooshCell) self->_swooshCell->setStoreItems(*records);
            });
    }
    return _swooshCell;
}

void KZRireriZataCategoryViewController::_showAppsRowIfNecessary(const BSNotification& notification)
{
    if (!_tableView || !_category) return;
    const auto identifier = notification.userInfo().get(KZStoreDataProviderTypeIdentifier).asString();
    if (!identifier || identifier != KZStoreDataProvider::typeIdentifierForQSDataCategory(*_category)) return;
    const bool condition = _shouldShowAppsSection();
    const bool shown = !_rowsForKZCategorySection[KZCategorySectionApps].empty();
    if (condition == shown) return;
    if (condition) {
        _setupRowsInUse();
        if (auto section = _tableViewSectionForCategoryDetailSection(KZCategorySectionApps)) {
            _tableView->insertSections({*section}, TKTableViewRowAnimationAutomatic);
        }
        std::vector<BSValue> items;
        if (const auto* list = notification.userInfo().get(KZStoreDataProviderStoreData).arrayPointer()) items.assign(list->begin(), list->end());
        _appSwooshCell()->setStoreItems(items);
        return;
    }
    auto section = _tableViewSectionForCategoryDetailSection(KZCategorySectionApps);
    _setupRowsInUse();
    if (!section) {
        _tableView->reloadData();
    } else {
        _tableView->deleteSections({*section}, TKTableViewRowAnimationAutomatic);
    }
}

void KZRireriZataCategoryViewController::showStorePageWithStoreID(KZAppSwooshTableViewCell&, int64_t storeID) { _displayAppWithStoreID(storeID); }

void KZRireriZataCategoryViewController::_displayAppWithStoreID(int64_t storeID)
{
    _storePageViewController = KZMakeStoreProductViewController(storeID, _self());
    presentViewController(_storePageViewController, true);
}

void KZRireriZataCategoryViewController::productViewControllerDidFinish(MQStoreProductViewController&) { dismissViewControllerAnimated(true); }

// --- View ---

void KZRireriZataCategoryViewController::loadView()
{
    QSViewController::loadView();
    _tableView = std::make_shared<TKTableView>(TKRectZero, TKTableViewStylePlain);
    _tableView->setSeparatorStyle(TKTableViewCellSeparatorStyleNone);
    _tableView->setEstimatedRowHeight(44);
    _tableView->setRowHeight(TKTableViewAutomaticDimension);
    _tableView->setSeparatorInset({0, 20, 0, 0});
    _tableView->setLayoutMargins({0, 20, 0, 20});
    auto self = _self();
    _tableView->setDataSource(self);
    _tableView->setDelegate(self);
    setView(_tableView);
}

void KZRireriZataCategoryViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    navigationItem()->setRightBarButtonItem(nullptr);
    auto footer = std::make_shared<TKView>(TKRect{{0, 0}, {_tableView->bounds().size.width, 40}});
    footer->setOpaque(true);
    footer->setBackgroundColor(_tableView->backgroundColor());
    _tableView->setTableFooterView(footer);
    traitCollectionDidChange(TKTraitCollection{});
}

void KZRireriZataCategoryViewController::willMoveToParentViewController(const std::shared_ptr<TKViewController>& parent)
{
    QSViewController::willMoveToParentViewController(parent);
    if (!parent) return;
    if (auto navigation = std::dynamic_pointer_cast<QSNavigationController>(parent)) {
        navigationItem()->setRightBarButtonItem(navigation->commonProfileBarButtonItem());
    } else if (std::dynamic_pointer_cast<QSProfileBarButtonItem>(navigationItem()->rightBarButtonItem())) {
        navigationItem()->setRightBarButtonItem(nullptr);
    }
}

void KZRireriZataCategoryViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    _setupSummariesAnimated(false);
}

void KZRireriZataCategoryViewController::viewWillDisappear(bool animated)
{
    QSViewController::viewWillDisappear(animated);
    if (isBeingDismissed() || isMovingFromParentViewController()) _stopVideoObserver();
}

// --- Table ---

int64_t KZRireriZataCategoryViewController::numberOfSectionsInTableView(TKTableView&) { return int64_t(_categoryDetailSectionTypes.size()); }

int64_t KZRireriZataCategoryViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    auto rows = _rowsForKZCategorySection.find(_categoryDetailSectionForTableViewSection(section));
    return rows == _rowsForKZCategorySection.end() ? 0 : int64_t(rows->second.size());
}

std::string KZRireriZataCategoryViewController::_reuseIdentifierForIndexPath(const TKIndexPath& indexPath) const
{
    const auto& rows = _rowsForKZCategorySection.at(_categoryDetailSectionForTableViewIndexPath(indexPath));
    return reuseIdentifierForRowKind(rows.at(size_t(indexPath.row)));
}

std::shared_ptr<KZRireriZataCategoryPrimaryTitleTableViewCell> KZRireriZataCategoryViewController::_primaryTitleCell()
{
    if (!_primaryTitleCellStorage) {
        _primaryTitleCellStorage = std::make_shared<KZRireriZataCategoryPrimaryTitleTableViewCell>(TKTableViewCellStyleDefault, "PrimaryTitleTableViewCell");
        _primaryTitleCellStorage->setTag(KZCategoryRowKindPrimaryTitle);
        _primaryTitleCellStorage->setTitleText(_videoDataProvider ? _videoDataProvider->descriptionText().value_or("") : std::string());
    }
    return _primaryTitleCellStorage;
}

std::shared_ptr<KZRireriZataCategoryVideoTableViewCell> KZRireriZataCategoryViewController::_videoCell()
{
    if (!_videoCellStorage) {
        auto poster = _videoDataProvider ? KZBrowserImageNamed(_videoDataProvider->videoPosterImageName()) : nullptr;
        _videoCellStorage = std::make_shared<KZRireriZataCategoryVideoTableViewCell>(poster, "VideoTableViewCell");
        std::weak_ptr<KZRireriZataCategoryViewController> weak = _self();
        _videoCellStorage->setPlayButtonTappedBlock([weak] {
            if (!KZVideoURLManager::isVideoPlaybackEnabled()) return;
            if (auto self = weak.lock()) self->_beginVideoPlayback();
        });
        _videoCellStorage->setTag(KZCategoryRowKindVideo);
        _videoCellStorage->setState(0);
    }
    return _videoCellStorage;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_secondaryTitleCell() const
{
    auto cell = std::make_shared<KZRireriZataCategorySecondaryTitleTableViewCell>(TKTableViewCellStyleDefault, "SecondaryTitleTableViewCell");
    cell->setTag(KZCategoryRowKindSectionTitle);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_activitySummaryDataCell() const
{
    auto cell = KZMakeActivityRingCell("ActivityRingTableViewCell", _controllerManager);
    KZSetCellMarginMode(cell, KZDashboardCellMarginModeCategory);
    cell->setTag(KZCategoryRowKindActivityRing);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_summaryDataCellWithChart(bool withChart) const
{
    TKTableViewCellRef cell;
    if (withChart) {
        cell = KZMakeDashboardChartCell("DashboardTableViewCell", _controllerManager, KZTimeScopeDay);
        KZSetCellDisplayMode(cell, KZDashboardCellDisplayModeChart);
        cell->setTag(KZCategoryRowKindDashboard);
    } else {
        cell = KZMakeCurrentValueCell("DashboardChartlessTableViewCell", _controllerManager);
        cell->setTag(KZCategoryRowKindDashboardChartless);
    }
    KZSetCellMarginMode(cell, KZDashboardCellMarginModeCategory);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_noRecordedDataCell() const
{
    auto cell = std::make_shared<KZRireriZataCategoryNoDataTableViewCell>(TKTableViewCellStyleDefault, "NoRecordedDataTableViewCell");
    cell->setTag(KZCategoryRowKindNoRecordedData);
    return cell;
}

TKTableViewCellRef KZRireriZataCategoryViewController::_cellForRowAtIndexPath(const TKIndexPath& indexPath)
{
    switch (_rowsForKZCategorySection.at(_categoryDetailSectionForTableViewIndexPath(indexPath)).at(size_t(indexPath.row))) {
    case KZCategoryRowKindPrimaryTitle:
        return _primaryTitleCell();
    case KZCategoryRowKindVideo:
        return _videoCell();
    case KZCategoryRowKindSectionTitle:
        return _secondaryTitleCell();
    case KZCategoryRowKindActivityRing:
        return _activitySummaryDataCell();
    case KZCategoryRowKindDashboard:
        // The chart only in a category of one data type; otherwise the value card.
        return _summaryDataCellWithChart(_dataUnits.size() == 1);
    case KZCategoryRowKindDashboardChartless:
        return _summaryDataCellWithChart(false);
    case KZCategoryRowKindApps:
        return _appSwooshCell();
    default:
        return _noRecordedDataCell();
    }
}

TKTableViewCellRef KZRireriZataCategoryViewController::cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(_reuseIdentifierForIndexPath(indexPath));
    if (!cell) cell = _cellForRowAtIndexPath(indexPath);
    _configureCell(cell, indexPath, tableView);
    return cell;
}

void KZRireriZataCategoryViewController::_configureCell(const TKTableViewCellRef& cell, const TKIndexPath& indexPath, TKTableView&)
{
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    switch (cell->tag()) {
    case KZCategoryRowKindSectionTitle:
        if (const char* key = titleKeyForSection(section)) {
            std::static_pointer_cast<KZRireriZataCategorySecondaryTitleTableViewCell>(cell)->setTitleText(KZLocalizedString(key));
        }
        break;
    case KZCategoryRowKindActivityRing:
    case KZCategoryRowKindDashboard:
        if (auto item = _chartItemForDataUnit(_dataUnitAtIndexPath(indexPath))) KZSetCellSources(cell, item);
        break;
    case KZCategoryRowKindDashboardChartless:
        if (auto item = _chartItemForDataUnit(_dataUnitAtIndexPath(indexPath))) KZSetCellPrimaryValueSource(cell, item);
        break;
    case KZCategoryRowKindNoRecordedData:
        if (auto dataUnit = _dataUnitAtIndexPath(indexPath)) {
            std::static_pointer_cast<KZRireriZataCategoryNoDataTableViewCell>(cell)->setDataUnitText(dataUnit->displayName());
        }
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        break;
    default:
        break;
    }
}

void KZRireriZataCategoryViewController::willDisplayCell(TKTableView&, const TKTableViewCellRef& cell, const TKIndexPath& indexPath)
{
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    switch (cell->tag()) {
    case KZCategoryRowKindActivityRing:
        if (auto item = _chartItemForDataUnit(_dataUnitAtIndexPath(indexPath))) KZSetCellSources(cell, item);
        KZSetCellTimeScope(cell, KZTimeScopeDay);
        break;
    case KZCategoryRowKindDashboard:
        if (auto item = _chartItemForDataUnit(_dataUnitAtIndexPath(indexPath))) KZSetCellSources(cell, item);
        KZSetCellTimeScope(cell, _displayTimeScopeForCategorySection(section));
        break;
    case KZCategoryRowKindDashboardChartless:
        if (auto item = _chartItemForDataUnit(_dataUnitAtIndexPath(indexPath))) KZSetCellPrimaryValueSource(cell, item);
        break;
    case KZCategoryRowKindNoRecordedData:
        // The table draws no separators; these rows draw their own line.
        cell->setSeparatorInset({0, 20, 0, 0});
        cell->layer().setBorderWidth(0);
        break;
    default:
        break;
    }
}

std::optional<TKIndexPath> KZRireriZataCategoryViewController::willSelectRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    auto list = _dashboardUnitsInSections.find(section);
    if (list != _dashboardUnitsInSections.end() && !list->second.empty() && (section == KZCategorySectionPromoted || indexPath.row > 0)) return indexPath;
    if (_isVideoCellAtIndexPath(indexPath)) return indexPath;
    return std::nullopt;
}

void KZRireriZataCategoryViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(indexPath);
    if (!_dashboardUnitsInSections.count(section)) return;
    auto dataUnit = _dataUnitAtIndexPath(indexPath);
    if (!dataUnit) return;
    _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(_detailTimeScopeForCategorySection(section));
    _pushControllerForDataUnit(dataUnit, true);
}

std::shared_ptr<KZDataUnitDetailViewController> KZRireriZataCategoryViewController::_pushControllerForDataUnit(const QSDataUnitRef& dataUnit, bool animated)
{
    auto detail = KZDataUnitDetailViewController::create(dataUnit, _controllerManager);
    if (auto navigation = navigationController()) navigation->pushViewController(detail, animated);
    _addActivityForDataUnit(dataUnit, detail);
    return detail;
}

// --- Video ---

void KZRireriZataCategoryViewController::_beginVideoPlayback()
{
    auto identifier = _videoDataProvider ? _videoDataProvider->videoURLManagerIdentifier() : std::nullopt;
    auto cell = _videoCell();
    if (!identifier) return;
    cell->setState(1);
    auto self = _self();
    KZVideoURLManager::fetchURLForVideoWithIdentifier(*identifier, [self](const std::optional<BSURL>& url, const BSErrorRef&) {
        // Without an address there is nothing to play: the poster goes back to idle.
        if (!url) {
            self->_videoCell()->setState(0);
            return;
        }
        QSLogTellavore().log("Creating player with vdeo URL %{public}@", url->absoluteString());
        self->_player = TKPlayer::playerWithURL(url->absoluteString());
        if (!self->_firstTimeExperienceCompleted) self->_watchFirstTimeMark();
        auto playerScreen = std::make_shared<KZRireriZataCategoryVideoPlayerViewController>();
        playerScreen->setPlayer(self->_player);
        std::weak_ptr<KZRireriZataCategoryVideoPlayerViewController> weakPlayer = playerScreen;
        std::weak_ptr<KZRireriZataCategoryViewController> weakSelf = self;
        self->presentViewController(playerScreen, true, [weakSelf, weakPlayer] {
            if (auto strong = weakSelf.lock()) strong->_videoCell()->setState(0);
            if (auto screen = weakPlayer.lock()) screen->playbackControlsController().autoplay();
        });
    });
}

void KZRireriZataCategoryViewController::_watchFirstTimeMark()
{
    if (!_player) return;
    std::weak_ptr<KZRireriZataCategoryViewController> weak = _self();
    const auto item = _player->currentItem();
    const TKMediaTime duration = item && item->asset() ? item->asset()->duration() : TKMediaTimeZero;
    if (!duration.isValid() && item && item->status() == TKPlayerItemStatusUnknown) {
        // The stream's length is known only once its playlist has loaded: until then a periodic
        // observer waits for it, then the mark is set as for a known length.
        _playerObserver = _player->addPeriodicTimeObserverForInterval(TKMediaTimeMake(1, 4), DQQueue::main(), [weak](TKMediaTime) {
            auto self = weak.lock();
            if (!self || !self->_player || !self->_playerObserver) return;
            const auto current = self->_player->currentItem();
            if (current && current->status() == TKPlayerItemStatusUnknown) return;
            self->_player->removeTimeObserver(*self->_playerObserver);
            self->_playerObserver.reset();
            if (current && current->status() == TKPlayerItemStatusReadyToPlay) self->_watchFirstTimeMark();
        });
        return;
    }
    const TKMediaTime mark = firstTimeMark(_player);
    if (mark.value < 1) return;
    _playerObserver = _player->addBoundaryTimeObserverForTimes({mark}, DQQueue::main(), [weak] {
        if (auto strong = weak.lock()) {
            strong->_userCompletedVideo();
            strong->_stopVideoObserver();
        }
    });
}

void KZRireriZataCategoryViewController::_userCompletedVideo()
{
    if (_QSBehavior::sharedBehavior().isRunningStoreDemoMode()) return;
    if (!_category || _category->categoryName().empty()) return;
    BSUserDefaults::standardUserDefaults().setBool(true, _firstTimeExperienceKey(_category->categoryName()));
    _firstTimeExperienceCompleted = true;
}

void KZRireriZataCategoryViewController::_stopVideoObserver()
{
    if (!_playerObserver) return;
    if (_player) _player->removeTimeObserver(*_playerObserver);
    _playerObserver.reset();
    const TKMediaTime mark = firstTimeMark(_player);
    if (_player && TKMediaTimeCompare(_player->currentTime(), mark) >= 0) _userCompletedVideo();
}

// --- Peek preview ---

void KZRireriZataCategoryViewController::traitCollectionDidChange(const TKTraitCollection& previous)
{
    QSViewController::traitCollectionDidChange(previous);
    if (!isViewLoaded()) return;
    const bool available = traitCollection().forceTouchCapability == TKForceTouchCapabilityAvailable;
    if (available && !_previewingContext) {
        _previewingContext = registerForPreviewingWithDelegate(_self(), view());
    } else if (!available && _previewingContext) {
        unregisterForPreviewingWithContext(_previewingContext);
        _previewingContext.reset();
        _previewingController.reset();
    }
}

std::shared_ptr<TKViewController> KZRireriZataCategoryViewController::viewControllerForLocation(TKViewControllerPreviewing& context, TKPoint location)
{
    const TKPoint point = view()->convertPointToView(location, _tableView.get());
    auto indexPath = _tableView->indexPathForRowAtPoint(point);
    if (!indexPath) return nullptr;
    const uint64_t section = _categoryDetailSectionForTableViewIndexPath(*indexPath);
    if (section < KZCategorySectionPromoted || section > KZCategorySectionThisYear) return nullptr;
    if (section != KZCategorySectionPromoted && indexPath->row == 0) return nullptr;
    if (!_dashboardUnitsInSections.count(section)) return nullptr;
    _controllerManager->selectedTimeScopeController()->setSelectedTimeScope(_detailTimeScopeForCategorySection(section));
    auto dataUnit = _dataUnitAtIndexPath(*indexPath);
    if (!dataUnit || !dataUnit->anyPortraitChartDefinition()) return nullptr;
    if (!_previewingController) _previewingController = std::make_shared<KZDataUnitDetailPreviewingViewController>(_controllerManager);
    _previewingController->setDataUnit(dataUnit);
    auto forceTouch = std::dynamic_pointer_cast<KZDashboardCellForceTouchDelegate>(_tableView->cellForRowAtIndexPath(*indexPath));
    if (!forceTouch) return nullptr;
    context.setSourceRect(_tableView->convertRectToView(forceTouch->forceTouchFrame(), view().get()));
    return _previewingController;
}

void KZRireriZataCategoryViewController::commitViewController(TKViewControllerPreviewing&, const std::shared_ptr<TKViewController>&)
{
    if (!_previewingController || !_previewingController->dataUnit()) return;
    auto dataUnit = _previewingController->dataUnit();
    auto detail = KZDataUnitDetailViewController::create(dataUnit, _controllerManager);
    if (auto navigation = navigationController()) navigation->pushViewController(detail, true);
    _addActivityForDataUnit(dataUnit, detail);
}

// --- User activities ---

void KZRireriZataCategoryViewController::applyChangeActivity(const BSValue&) { }

KZUserActivityResponderRef KZRireriZataCategoryViewController::applyTransitionActivity(const BSValue& activity)
{
    if (!activity.contains(KZDataCategoryPushDataActivityKey)) return nullptr;
    const auto identifier = activity.get(KZDataCategoryPushDataActivityKey).asInt64();
    auto dataUnit = identifier ? _controllerManager->dataUnitController()->dataUnitWithIdentifier(*identifier) : nullptr;
    // An identifier that names no data type leaves the replay on this screen.
    if (!dataUnit) return nullptr;
    return _pushControllerForDataUnit(dataUnit, false);
}

BSValueArray KZRireriZataCategoryViewController::activitiesForLevelLocators(const BSValueArray& locators, uint64_t startAt)
{
    return KZRireriZataPlaceholderCategoryViewController::activitiesForLevelLocators(locators, startAt);
}

void KZRireriZataCategoryViewController::_addActivityForDataUnit(const QSDataUnitRef& dataUnit, const KZUserActivityResponderRef& newResponder)
{
    _controllerManager->userActivityManager()->transitionActivityForResponder(this, newResponder,
        BSValue::dictionary({{KZDataCategoryPushDataActivityKey, BSValue(dataUnit->dataUnitIdentifier())}}));
}

void KZRireriZataCategoryViewController::_updateActivityForViewDidAppear()
{
    _controllerManager->userActivityManager()->changeActivityForResponder(this, BSValue(), title(), std::nullopt);
}
