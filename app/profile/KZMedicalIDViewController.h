/*
 * Shows a stored record in a viewer screen, or a table of cells that offers to create one. The
 * controller is its own table's data source and delegate, and also the delegate of the viewer, the
 * introduction cell and the edit cell, so taps and editor results come back here as callbacks.
 * What appears depends on an optional record read together with three flags (new, loading,
 * unreadable): an empty record alone does not tell whether none is stored, the load is still
 * running or the read failed.
 */
#pragma once

#include "KZUserActivityResponder.h"
#include "QSIDCells.h"
#include "QSMedicalIDViewController.h"
#include "QSViewController.h"
#include "TKTableView.h"
#include "_QSMedicalIDData.h"

#include <memory>
#include <optional>

// Held through shared_ptr and named in signatures, so no definition is needed here; code that
// calls into these types must include their own headers.
class KZControllerManager;
class QSHealthStore;

// The Medical ID tab: the viewer of the stored Medical ID (pushed at once, no back button), or,
// while none is stored, an introduction that creates one and, where organ-donor registration is
// available, the registration offer or the registration's state.
class KZMedicalIDViewController : public QSViewController,
                                  public QSMedicalIDViewControllerDelegate,
                                  public KZUserActivityResponder,
                                  public TKTableViewDataSource,
                                  public TKTableViewDelegate,
                                  public QSIDIntroductionCellDelegate,
                                  public QSIDUpdatedAndEditCellDelegate {
public:
    KZMedicalIDViewController(
        std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<KZControllerManager> controllerManager);
    ~KZMedicalIDViewController() override;

    [[nodiscard]] TKStatusBarStyle preferredStatusBarStyle() const override { return TKStatusBarStyleLightContent; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    // Rows refuse the highlight, which leaves the buttons inside the cells as the source of
    // actions; they arrive through the introduction and edit cell callbacks below.
    bool shouldHighlightRowAtIndexPath(TKTableView&, const TKIndexPath&) override { return false; }
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    void medicalIDViewControllerDidCancel(QSMedicalIDViewController& controller) override;
    void medicalIDViewControllerDidSave(QSMedicalIDViewController& controller) override;
    void medicalIDViewControllerDidDelete(QSMedicalIDViewController& controller) override;
    void medicalIDViewControllerDidAppear(QSMedicalIDViewController& controller) override;
    void introductionCellDidTapActionButton(QSIDIntroductionCell& cell) override;
    void introductionCellDidTapLinkButton(QSIDIntroductionCell& cell) override;
    void updatedAndEditCellDidTapEditButton(QSIDUpdatedAndEditCell& cell) override;

    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;

    void _reloadMedicalIDDataIfNecessary();
    void _createMedicalIDTapped();
    void _organDonationSignupButtonTapped();
    // Hands out a reference to the member, so a later reload changes what the caller sees; copy
    // the record to keep one state of it.
    [[nodiscard]] const std::optional<_QSMedicalIDData>& medicalIDData() const { return _medicalIDData; }
    [[nodiscard]] bool medicalIDIsNew() const { return _medicalIDIsNew; }
    [[nodiscard]] bool loadingMedicalID() const { return _loadingMedicalID; }
    // A stored Medical ID that could not be read (the screen says so).
    [[nodiscard]] bool medicalIDUnreadable() const { return _medicalIDUnreadable; }
    [[nodiscard]] const std::shared_ptr<TKTableView>& tableView() const { return _tableView; }

private:
    void _showMedicalIDView();
    void _showMedicalIDEditor();
    void _createMedicalIDDataFromMeCardAndCorvanta();
    void _recordActivity();

    std::shared_ptr<QSHealthStore> _healthStore;
    // No value is a different state from a record whose fields are empty, so test the optional
    // before reading through it.
    std::optional<_QSMedicalIDData> _medicalIDData;
    bool _medicalIDIsNew = false;
    std::shared_ptr<KZControllerManager> _controllerManager;
    bool _loadingMedicalID = false;
    bool _medicalIDUnreadable = false;
    std::shared_ptr<TKTableView> _tableView;
    // A plain number, so unlike the shared pointers above it releases nothing by itself: the
    // registration it names has to be ended by an explicit call.
    uint64_t _foregroundObserver = 0;
};

// Loads the me card's name, birthday and phone number into a Medical ID (nothing without a card).
void loadDataFromContact(_QSMedicalIDData& medicalID, const std::optional<struct PCContact>& contact);
