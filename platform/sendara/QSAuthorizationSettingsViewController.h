#pragma once

#include "QSObjectType.h"
#include "QSSource.h"
#include "QSSwitchTableViewCell.h"
#include "QSTableViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSHealthStore;
class QSSourceAuthorizationController;

// One source's read and write access per data type: a switch per type, written to the store at
// once. A write the store refuses puts the switch back and tells the person. Subclasses add
// sections of their own by section code (sectionsForAuthController).
class QSAuthorizationSettingsViewController : public QSTableViewController, public QSSwitchTableViewCellDelegate {
public:
    QSAuthorizationSettingsViewController(std::shared_ptr<QSHealthStore> healthStore, TKTableViewStyle style);

    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    [[nodiscard]] const std::optional<QSSource>& source() const { return _source; }
    void setSource(const QSSource& source);
    [[nodiscard]] const std::optional<std::string>& shareDescription() const { return _shareDescription; }
    void setShareDescription(std::optional<std::string> text) { _shareDescription = std::move(text); }
    [[nodiscard]] const std::optional<std::string>& updateDescription() const { return _updateDescription; }
    void setUpdateDescription(std::optional<std::string> text) { _updateDescription = std::move(text); }

    // The section codes in table order: 2 (write) and 3 (read), each only when it has types.
    [[nodiscard]] virtual std::vector<int64_t> sectionsForAuthController(
        const QSSourceAuthorizationController& controller) const;
    [[nodiscard]] int64_t authorizationSectionForSection(int64_t section) const;
    [[nodiscard]] const std::shared_ptr<QSSourceAuthorizationController>& authorizationController() const
    {
        return _authorizationController;
    }
    // Reads the source's records again (the application came back to the foreground).
    void reloadAuthorizationSettings();

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void switchCellValueChanged(QSSwitchTableViewCell& cell, bool value) override;

protected:
    // Types the source may write without having asked (a device's own data types).
    [[nodiscard]] virtual std::vector<QSObjectTypeRef> typesForSharing() const { return {}; }
    void _rebuildAuthorizationController();

private:
    [[nodiscard]] std::vector<QSObjectTypeRef> _typesForCode(int64_t code) const;

    std::shared_ptr<QSHealthStore> _healthStore;
    std::optional<QSSource> _source;
    std::optional<std::string> _shareDescription;
    std::optional<std::string> _updateDescription;
    std::shared_ptr<QSSourceAuthorizationController> _authorizationController;
    std::vector<int64_t> _sectionCodes;
};
