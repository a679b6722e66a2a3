/*
 * Presents one device as a table: the device is handed over at construction, and the table
 * callbacks supply the rows and header for it, while selection is refused for every row.
 */
#pragma once

#include "QSDevice.h"
#include "QSTableViewController.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Declared only, since the class holds these two through shared pointers; code that calls into
// them needs their full headers.
class QSDataUnitController;
class QSHealthStore;

// A paired accessory: what it says about itself (name, maker, model, versions).
class QSDeviceIngestSettingsViewController : public QSTableViewController {
public:
    QSDeviceIngestSettingsViewController(std::shared_ptr<QSHealthStore> healthStore,
        std::shared_ptr<QSDataUnitController> dataUnitController, QSDevice device);

    // Refers to the controller's own member, so copy the device if it must outlive the controller.
    [[nodiscard]] const QSDevice& device() const { return _device; }
    // (caption, value) of each property the device has.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> propertyRows() const;

    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView&, const TKIndexPath&) override
    {
        // No index path comes back whichever row is asked about, so rows stay display only.
        return std::nullopt;
    }

private:
    std::shared_ptr<QSHealthStore> _healthStore;
    std::shared_ptr<QSDataUnitController> _dataUnitController;
    QSDevice _device;
};
