/*
 * Shows a form for a donor's given name, family name, birthday and email, and submits it through
 * QSOrganDonationConnectionManager. viewDidLoad creates the fields and fills them from the medical
 * ID data; the table rows and submit() then address them by the same indexes. _sendsRegistration()
 * chooses between registering with the service and only recording an existing registration, and
 * also sets the rows and texts shown. While a submission runs, _submitting blocks another until
 * _finished() clears it.
 */
#include "QSOrganDonationViewControllers.h"

#include "BSCalendar.h"
#include "QSOrganDonationConnectionManager.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "TKAlertController.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKLabel.h"
#include "TKNavigationItem.h"
#include "TKTextField.h"

#include <cstdio>

namespace {

std::string L(const std::string& key) { return QSSendaraLocalizedString(key); }

// "Alex Morgan" as given and family name (the last word is the family name).
std::pair<std::string, std::string> splitName(const std::string& name)
{
    // Two given names stay together: "Anna Maria Lopez" splits at the last space into "Anna Maria"
    // and "Lopez". A single word leaves the family name empty.
    const auto space = name.find_last_of(' ');
    if (space == std::string::npos) return {name, ""};
    return {name.substr(0, space), name.substr(space + 1)};
}

} // namespace

QSOrganDonationRegisterViewController::QSOrganDonationRegisterViewController()
    : QSTableViewController(TKTableViewStyleGrouped)
{
    setTitle(L("OD_REGISTER_TITLE"));
}

QSOrganDonationAlreadyDonorViewController::QSOrganDonationAlreadyDonorViewController(
    const std::optional<_QSMedicalIDData>& medicalIDData)
{
    setTitle(L("OD_ALREADY_TITLE"));
    setMedicalIDData(medicalIDData);
}

void QSOrganDonationRegisterViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    const auto name = splitName(_medicalIDData && _medicalIDData->name ? *_medicalIDData->name : std::string());
    std::string birthday;
    if (_medicalIDData && _medicalIDData->gregorianBirthday) {
        const auto& b = *_medicalIDData->gregorianBirthday;
        char text[16];
        // Year 1985, month 3, day 7 becomes "1985-03-07"; the zero padding keeps month and day at
        // two digits.
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(b.year()),
            static_cast<long long>(b.month()), static_cast<long long>(b.day()));
        birthday = text;
    }
    // The order is fixed: 0 given name, 1 family name, 2 birthday, 3 email. cellForRowAtIndexPath
    // and submit() rely on it. The email starts empty because it is not taken from the medical ID
    // data.
    for (const auto& value : {name.first, name.second, birthday, std::string()}) {
        auto field = std::make_shared<TKTextField>();
        field->setText(value);
        field->setTextAlignment(TKTextAlignmentRight);
        field->setFrame({{0, 0}, {200, 30}});
        _fields.push_back(field);
    }
    _fields[3]->setKeyboardType(TKKeyboardTypeEmailAddress);
    _fields[3]->setPlaceholder("name@example.com");
}

int64_t QSOrganDonationRegisterViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    // The email row is left out when nothing is sent, but its field still exists, so submit() can
    // read all four.
    return section == 0 ? (_sendsRegistration() ? 4 : 3) : 1;
}

TKTableViewCellRef QSOrganDonationRegisterViewController::cellForRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "field");
    cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    if (indexPath.section == 0) {
        static const char* titles[] = {"MEDICAL_ID_NAME", "MEDICAL_ID_NAME", "MEDICAL_ID_BIRTHDAY", "OD_EMAIL"};
        cell->textLabel()->setText(indexPath.row == 1 ? L("OD_FAMILY_NAME")
                : indexPath.row == 0                  ? L("OD_GIVEN_NAME")
                                                      : L(titles[indexPath.row]));
        // The fields live in the controller, not in the cells, so typed text survives
        // reloadData().
        cell->setAccessoryView(_fields[size_t(indexPath.row)]);
        return cell;
    }
    cell->textLabel()->setText(_sendsRegistration() ? L("OD_REGISTER_BUTTON") : L("OD_CONFIRM"));
    cell->textLabel()->setTextAlignment(TKTextAlignmentCenter);
    cell->textLabel()->setTextColor(_submitting ? TKColor::grayColor() : QSHealthKeyColor());
    return cell;
}

std::optional<std::string> QSOrganDonationRegisterViewController::titleForFooterInSection(TKTableView&, int64_t section)
{
    if (section != 0) return std::nullopt;
    return _sendsRegistration() ? L("OD_REGISTER_BODY") : L("OD_ALREADY_BODY");
}

void QSOrganDonationRegisterViewController::didSelectRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 1) submit();
}

void QSOrganDonationRegisterViewController::submit()
{
    if (_submitting) return;
    for (const auto& field : _fields) {
        if (field->isFirstResponder()) field->resignFirstResponder();
    }
    QSOrganDonationRegistrant registrant{
        _fields[0]->text(), _fields[1]->text(), _fields[2]->text(), _fields[3]->text()};
    // Set before the reload, so that the button row is drawn grey while the request runs.
    _submitting = true;
    tableView()->reloadData();
    // A strong reference would keep a closed controller alive until the request ends; with a weak
    // one a late result is dropped.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    auto done = [weakSelf](bool success, const BSErrorRef&) {
        if (auto self = std::static_pointer_cast<QSOrganDonationRegisterViewController>(weakSelf.lock()))
            self->_finished(success);
    };
    if (_sendsRegistration()) {
        QSOrganDonationConnectionManager::registerDonor(registrant, done);
    } else {
        QSOrganDonationConnectionManager::recordExistingRegistration(registrant, done);
    }
}

void QSOrganDonationRegisterViewController::_finished(bool success)
{
    // Cleared for both outcomes, so the form can be submitted again after a failure with the text
    // still in its fields.
    _submitting = false;
    tableView()->reloadData();
    if (!success) {
        auto alert
            = TKAlertController::alertControllerWithTitle(L("OD_REGISTER_FAILED"), "", TKAlertControllerStyleAlert);
        alert->addAction(TKAlertAction::actionWithTitle(L("MEDICAL_ID_OK"), TKAlertActionStyleDefault, nullptr));
        presentViewController(alert, true);
        return;
    }
    // The handler takes over closing the screen; without one, only a presented controller
    // dismisses itself.
    if (_registrationCompletionHandler) {
        _registrationCompletionHandler();
    } else if (presentingViewController()) {
        dismissViewControllerAnimated(true);
    }
}
