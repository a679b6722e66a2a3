/*
 * Runs the first-run step in which a person opens the Medical ID editor or skips it. Texts and
 * button titles are supplied through overrides of the titled base screen, taps come back as a
 * button index, and the editor reports through its delegate callbacks. Two records stay apart, the
 * one handed in and the one fetched or saved, so that answers just typed do not overwrite what the
 * store already held.
 */
#pragma once

#include "KZUserActivityResponder.h"
#include "QSMedicalIDViewController.h"
#include "QSTitledPallowViewController.h"

#include <memory>
#include <optional>

class KZControllerManager;

// The Medical ID offer of the first run: create or update it, or not now.
class KZPallowFlowMedicalIDViewController : public QSTitledPallowViewController,
                                            public QSMedicalIDViewControllerDelegate,
                                            public KZUserActivityResponder {
public:
    KZPallowFlowMedicalIDViewController(
        std::shared_ptr<KZControllerManager> controllerManager, std::optional<_QSMedicalIDData> medicalIDData);
    ~KZPallowFlowMedicalIDViewController() override;

    [[nodiscard]] std::shared_ptr<TKImage> titleImage() const override;
    [[nodiscard]] std::string titleText() const override;
    [[nodiscard]] std::string bodyText() const override;
    [[nodiscard]] std::vector<std::string> bottomAnchoredButtons() const override;
    // The index counts the titles that bottomAnchoredButtons returns, so a change of order there
    // has to be matched here.
    void buttonAtIndexTapped(int64_t index) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void showMedicalIDButtonTapped();
    void notNowButtonTapped();
    void medicalIDViewControllerDidCancel(QSMedicalIDViewController& controller) override;
    void medicalIDViewControllerDidSave(QSMedicalIDViewController& controller) override;
    void medicalIDViewControllerDidFinish(QSMedicalIDViewController& controller) override;

    [[nodiscard]] bool medicalIDIsNew() const { return _medicalIDIsNew; }
    // The record from the information screen, and the one the store holds (or the editor saved).
    [[nodiscard]] const std::optional<_QSMedicalIDData>& pallowMedicalIDData() const { return _pallowMedicalIDData; }
    [[nodiscard]] const std::optional<_QSMedicalIDData>& fetchedMedicalIDData() const { return _fetchedMedicalIDData; }
    [[nodiscard]] const std::shared_ptr<TKButton>& showMedicalIDButton() const { return _showMedicalIDButton; }

    void applyChangeActivity(const BSValue&) override { }
    // Null means that this screen passes no further responder on; activities are ignored during
    // this step.
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

private:
    void _fetchMedicalIDData();
    void _saveFetchedMedicalIDAndUpdateButtonTitle(const _QSMedicalIDData& data);
    void _pushNextViewControllerAnimated(bool animated);

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::optional<_QSMedicalIDData> _pallowMedicalIDData;
    std::optional<_QSMedicalIDData> _fetchedMedicalIDData;
    std::shared_ptr<TKButton> _showMedicalIDButton;
    // Starts as true, so the record counts as new until a stored one is found;
    // KZMedicalIDViewController starts its flag of the same name as false.
    bool _medicalIDIsNew = true;
    // Starts at 0, before there is an observer to name.
    uint64_t _foregroundObserver = 0;
};
