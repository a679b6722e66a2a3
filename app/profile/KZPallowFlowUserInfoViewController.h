/*
 * Collects basic personal facts in a table whose rows are entry items, and turns them into a
 * Medical ID for the next step. The answers live in a KZPallowFlowUserInfo, which supplies the
 * rows and hears their changes, while this controller loads from the store, shows the table and
 * saves on Continue. The store may answer after typing has begun, so a late answer has to be
 * merged into the answers and not replace them.
 */
#pragma once

#include "KZUserActivityResponder.h"
#include "QSTableViewController.h"
#include "_QSMedicalIDData.h"

#include <memory>
#include <optional>
#include <vector>

class KZControllerManager;
class KZPallowFlowContinueFooterView;
class KZPallowFlowUserInfo;
class QSHealthStore;
class QSSimpleDataEntryItem;
class QSTitledContactPallowHeaderView;

// "My Info": name, birthday, sex, height and weight, prefilled from the store, then Continue.
class KZPallowFlowUserInfoViewController : public QSTableViewController, public KZUserActivityResponder {
public:
    explicit KZPallowFlowUserInfoViewController(std::shared_ptr<KZControllerManager> controllerManager);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return 60; }

    void continueButtonTapped();
    // Not const, unlike the getters after it, so the rows can be built on first use; the reference
    // points at the member, not at a copy.
    [[nodiscard]] const std::vector<std::shared_ptr<QSSimpleDataEntryItem>>& dataEntryItems();
    [[nodiscard]] const std::shared_ptr<KZPallowFlowUserInfo>& userInfo() const { return _userInfo; }
    [[nodiscard]] bool hasLoadedDemographics() const { return _hasLoadedDemographics; }
    [[nodiscard]] const std::optional<_QSMedicalIDData>& medicalIDData() const { return _medicalIDData; }
    [[nodiscard]] const std::shared_ptr<QSTitledContactPallowHeaderView>& headerView() const { return _headerView; }

    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

private:
    void _createTableHeaderView();
    void _createTableFooterView();
    void _loadData();
    // Takes the record by non-const reference and so may change it; a caller that passes the
    // record on should do so after this call.
    void _saveData(_QSMedicalIDData& representation);
    // The row being edited gives up its keyboard or picker, keeping what it holds.
    void _endEditing();

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSHealthStore> _healthStore;
    std::optional<_QSMedicalIDData> _medicalIDData;
    std::shared_ptr<QSTitledContactPallowHeaderView> _headerView;
    std::shared_ptr<KZPallowFlowContinueFooterView> _footerView;
    // The same row objects that the user info keeps in its map, so an edit through either side is
    // seen by both.
    std::vector<std::shared_ptr<QSSimpleDataEntryItem>> _dataEntryItems;
    // Has to be owned by a shared_ptr, because the class derives from enable_shared_from_this and
    // shared_from_this fails on an object without such an owner.
    std::shared_ptr<KZPallowFlowUserInfo> _userInfo;
    // Separates a store that has not answered yet from one that answered with no values.
    bool _hasLoadedDemographics = false;
};
