#pragma once

#include "QSTableViewController.h"
#include "_QSMedicalIDData.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TKTextField;

// Registration with the organ-donor registry: name, date of birth and email address,
// prefilled from the Medical ID, sent by QSOrganDonationConnectionManager. The registration
// completion handler runs once the registry accepted it.
class QSOrganDonationRegisterViewController : public QSTableViewController {
public:
    QSOrganDonationRegisterViewController();

    void setMedicalIDData(const std::optional<_QSMedicalIDData>& medicalIDData) { _medicalIDData = medicalIDData; }
    void setCompletionButtonTitle(const std::string& title) { _completionButtonTitle = title; }
    void setRegistrationCompletionHandler(std::function<void()> handler)
    {
        _registrationCompletionHandler = std::move(handler);
    }

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(TKTableView&) override { return 2; }
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // Sends what the fields hold.
    void submit();
    [[nodiscard]] bool isSubmitting() const { return _submitting; }
    [[nodiscard]] const std::shared_ptr<TKTextField>& fieldAtIndex(size_t index) const { return _fields.at(index); }

protected:
    // The already-registered screen records instead of sending.
    virtual bool _sendsRegistration() const { return true; }
    void _finished(bool success);
    std::optional<_QSMedicalIDData> _medicalIDData;
    std::string _completionButtonTitle;
    std::function<void()> _registrationCompletionHandler;
    std::vector<std::shared_ptr<TKTextField>> _fields; // given name, family name, birthday, email
    bool _submitting = false;
};

// For a person registered before: keeps the registration on the device without sending it.
class QSOrganDonationAlreadyDonorViewController final : public QSOrganDonationRegisterViewController {
public:
    explicit QSOrganDonationAlreadyDonorViewController(const std::optional<_QSMedicalIDData>& medicalIDData);

protected:
    bool _sendsRegistration() const override { return false; }
};
