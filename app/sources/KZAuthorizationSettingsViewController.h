/*
 * Extends the framework's access screen with one more section by overriding its table callbacks.
 * sectionsForAuthController decides which sections appear and in what order, and the other
 * overrides must recognise the added section and leave the rest to the base class.
 */
#pragma once

#include "QSAuthorizationSettingsViewController.h"

#include <memory>

class KZControllerManager;

// An installed app's access screen: the framework's switches per data type with a row, right
// before the read section, that opens everything the app stored.
class KZAuthorizationSettingsViewController : public QSAuthorizationSettingsViewController {
public:
    // Travels in the same int64_t vector as the base class's section values, so it must not equal
    // one of them.
    static constexpr int64_t KZAuthorizationSectionViewAllData = 4;

    KZAuthorizationSettingsViewController(
        std::shared_ptr<KZControllerManager> controllerManager, TKTableViewStyle style);
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }

    [[nodiscard]] std::vector<int64_t> sectionsForAuthController(
        const QSSourceAuthorizationController& controller) const override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    [[nodiscard]] TKTableViewCellRef specialCellWithIdentifier(
        TKTableView& tableView, const std::string& identifier, const std::string& text);

private:
    // Kept because the added row opens another screen, which needs the manager as well.
    std::shared_ptr<KZControllerManager> _controllerManager;
};
