/*
 * Declares the table screen that sums up the stored clinical documents, and a hook through which
 * another part of the program supplies its description cell. The controller is also the delegate
 * of the suggested-apps cell and of the store page opened from it, and it takes part in user
 * activities. Its layout is kept as data, in one vector of section types and one of report row
 * types, apart from the documents, which belong to the data provider. The total count is kept
 * separately from both and is filled in later, when a count comes back.
 */
#pragma once

#include "BSNotificationCenter.h"
#include "KZAppSwooshTableViewCell.h"
#include "KZUserActivityResponder.h"
#include "MQStoreProductViewController.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSTableViewController.h"

#include <functional>
#include <memory>
#include <vector>

// Held here through shared pointers alone, so a declaration is enough; code that uses their
// members has to include the full headers.
class KZControllerManager;
class KZDocumentListDataProvider;
class TKFont;

// The screen of the health-records category: the newest clinical documents (at most three), a
// row to all of them with their count, a row to the apps that may read the document type,
// suggested store apps when there are any and installing apps is allowed, and the type's
// description. Main thread.
class KZDocumentOverviewViewController : public QSTableViewController,
                                         public KZAppSwooshTableViewCellDelegate,
                                         public MQStoreProductViewControllerDelegate,
                                         public KZUserActivityResponder {
public:
    // These are kinds of section, not section numbers. When there are no suggested apps the
    // description is section 1 while its type is still 2, so translate an index through the
    // section types before comparing it.
    enum SectionType : int64_t { SectionTypeReports = 0, SectionTypeSuggestedApps = 1, SectionTypeDescription = 2 };
    // Kinds of row, not row numbers: with two documents listed, row 1 is the second document
    // although ReportRowTypeShowAll is 1.
    enum ReportRowType : int64_t { ReportRowTypeDocument = 0, ReportRowTypeShowAll = 1, ReportRowTypeAccess = 2 };

    // initWithDataUnits:controllerManager:title:category: (at least one data unit; the category
    // is not used).
    [[nodiscard]] static std::shared_ptr<KZDocumentOverviewViewController> create(
        const std::vector<QSDataUnitRef>& dataUnits, std::shared_ptr<KZControllerManager> controllerManager,
        const std::string& title, const QSDataCategoryRef& category);
    KZDocumentOverviewViewController(const std::vector<QSDataUnitRef>& dataUnits,
        std::shared_ptr<KZControllerManager> controllerManager, const std::string& title,
        const QSDataCategoryRef& category);
    ~KZDocumentOverviewViewController() override;

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }
    [[nodiscard]] const std::shared_ptr<KZDocumentListDataProvider>& dataProvider() const { return _dataProvider; }
    // This and reportRowTypes() return references to the live vectors. Copy them to compare the
    // layout before and after a reload.
    [[nodiscard]] const std::vector<int64_t>& sectionTypes() const { return _sectionTypes; }
    [[nodiscard]] const std::vector<int64_t>& reportRowTypes() const { return _reportRowTypes; }
    [[nodiscard]] const std::shared_ptr<KZAppSwooshTableViewCell>& recommendedAppsCell() const
    {
        return _recommendedAppsCell;
    }
    [[nodiscard]] int64_t totalReportCount() const { return _totalReportCount; }
    // Unlike the getters above it is not const, so it cannot be called from the const helpers
    // below.
    [[nodiscard]] std::shared_ptr<TKFont> bodyFont();
    // How many counts came back (tests wait for them).
    [[nodiscard]] uint64_t _countAnswers() const { return _counts; }

    void viewDidLoad() override;
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    // appsCell:showStorePageWithStoreID: — the store page of a suggested app, modally.
    void showStorePageWithStoreID(KZAppSwooshTableViewCell& cell, int64_t storeID) override;
    // The closing half of showStorePageWithStoreID: the store page reports here, to its delegate,
    // when it is finished.
    void productViewControllerDidFinish(MQStoreProductViewController& controller) override;

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    // An empty optional is not the same as 0: it means that no height is given here, while 0 is a
    // real height.
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> estimatedHeightForRowAtIndexPath(
        TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> heightForFooterInSection(TKTableView& tableView, int64_t section) override;
    bool shouldHighlightRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    void _reloadAllData();
    // The result arrives later. Until it does, totalReportCount() keeps its former value, so wait
    // for _countAnswers() to rise before relying on the number.
    void _recomputeTotalReportCount();
    [[nodiscard]] bool _shouldShowAppsRow() const;
    void _handleAppSectionVisibility();
    // The three notification handlers take the notification by reference; copy out whatever has to
    // outlast the call.
    void _ferrantDataNotification(const BSNotification& notification);
    void _storeDataNotification(const BSNotification& notification);
    void _contentSizeCategoryDidChange(const BSNotification& notification);

private:
    void _startRecommendedAppsEngine();
    void _installSections();
    [[nodiscard]] int64_t _sectionTypeAt(int64_t section) const;
    TKTableViewCellRef _reportShowAllCellForTableView(TKTableView& tableView, const TKIndexPath& indexPath);
    TKTableViewCellRef _reportAccessCellForTableView(TKTableView& tableView, const TKIndexPath& indexPath);
    TKTableViewCellRef _reportItemCellForTableView(TKTableView& tableView, int64_t row);
    TKTableViewCellRef _reportSectionCellForTableView(TKTableView& tableView, const TKIndexPath& indexPath);
    TKTableViewCellRef _appSectionCellForTableView(TKTableView& tableView, int64_t row);
    TKTableViewCellRef _descriptionSectionCellForTableView(TKTableView& tableView, int64_t row);
    void _pushReportDetailViewControllerForIndexPath(const TKIndexPath& indexPath);
    void _pushShowAllViewController();
    void _pushAccessViewController();
    void _selectReportRowForIndexPath(const TKIndexPath& indexPath);
    [[nodiscard]] std::optional<TKFloat> _reportSectionRowHeight(const TKIndexPath& indexPath) const;
    // The exact height above may be left open, but this return type has no empty state, so a
    // number is needed for each kind of report row.
    [[nodiscard]] TKFloat _reportSectionEstimatedRowHeight(const TKIndexPath& indexPath) const;
    void _pushViewController(const std::shared_ptr<TKViewController>& controller);

    // One unit is kept although the constructor takes a vector, which is why that vector must not
    // be empty.
    QSDataUnitRef _dataUnit;
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZDocumentListDataProvider> _dataProvider;
    std::vector<int64_t> _sectionTypes;
    std::vector<int64_t> _reportRowTypes;
    std::shared_ptr<KZAppSwooshTableViewCell> _recommendedAppsCell;
    // 0 can mean either no documents or no count yet; _counts tells them apart, as it stays 0
    // until the first answer.
    int64_t _totalReportCount = 0;
    std::shared_ptr<TKFont> _bodyFont;
    // The handlers are members of this object, so these registrations must not outlive it.
    std::vector<BSNotificationObserverToken> _observers;
    bool _collecting = false;
    uint64_t _counts = 0;
};

// The description cell of the overview's last section (the data browser's
// KZDataUnitDescriptionTableViewCell), registered by the data browser; until then the
// overview shows the data unit's summary in a plain cell.
using KZDocumentOverviewDescriptionCellMaker = std::function<std::shared_ptr<TKTableViewCell>(
    const QSDataUnitRef& dataUnit, const std::string& reuseIdentifier)>;
// A free function, so the maker is not tied to one controller. The minimum height is handed over
// with it because the overview does not know the cell's class and could not ask it for one.
// Register before an overview builds its description row; until then the plain summary cell is
// used.
void KZSetDocumentOverviewDescriptionCellMaker(KZDocumentOverviewDescriptionCellMaker maker, double minimumHeight);
