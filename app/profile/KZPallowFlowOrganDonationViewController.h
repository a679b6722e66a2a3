/*
 * Offers organ-donor registration with three ways to answer and a link for reading more. The base
 * screen asks the overrides for its content and reports taps through buttonAtIndexTapped and
 * linkButtonTapped, while the Medical ID handed to the constructor stays with the screen for the
 * sign-up.
 */
#pragma once

#include "KZUserActivityResponder.h"
#include "QSTitledPallowViewController.h"
#include "_QSMedicalIDData.h"

#include <memory>
#include <optional>

class KZControllerManager;

// The organ-donation offer of the first run: sign up, already registered, or not now.
class KZPallowFlowOrganDonationViewController : public QSTitledPallowViewController, public KZUserActivityResponder {
public:
    KZPallowFlowOrganDonationViewController(
        std::shared_ptr<KZControllerManager> controllerManager, std::optional<_QSMedicalIDData> medicalIDData);

    [[nodiscard]] std::shared_ptr<TKImage> titleImage() const override;
    [[nodiscard]] std::string titleText() const override;
    [[nodiscard]] std::string bodyText() const override;
    [[nodiscard]] std::string linkButtonTitle() const override;
    [[nodiscard]] std::vector<std::string> bottomAnchoredButtons() const override;
    // Positions follow the titles from bottomAnchoredButtons; reordering those without changing
    // this method would run the wrong answer.
    void buttonAtIndexTapped(int64_t index) override;
    void linkButtonTapped() override;
    // Opens the registry's information site; the offer stays.
    void learnMoreButtonTapped();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void signupButtonTapped();
    void alreadyButtonTapped();
    void notNowButtonTapped();
    void _advanceToNextStep();

    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    // May be empty, since the constructor accepts a missing record; check it before use.
    std::optional<_QSMedicalIDData> _medicalIDData;
};
