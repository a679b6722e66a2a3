/*
 * Declares a table section that joins two kinds of things, sources and paired devices, into one
 * list of rows. setSources receives both inputs together, and the table methods work from the
 * combined list.
 */
#pragma once

#include "KZTableViewSection.h"
#include "QSDevice.h"
#include "QSSource.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One row of the devices section: a device source or a paired accessory.
class KZSource final {
public:
    // The name is settled here and has no setter, so a renamed device needs a new row object.
    KZSource(std::optional<QSSource> source, std::optional<QSDevice> device);
    [[nodiscard]] const std::optional<QSSource>& source() const { return _source; }
    [[nodiscard]] const std::optional<QSDevice>& device() const { return _device; }
    [[nodiscard]] const std::string& name() const { return _name; }

private:
    std::optional<QSSource> _source;
    std::optional<QSDevice> _device;
    std::string _name;
};

// The sources tab's devices: the device sources and the paired health accessories, one row per
// thing, sorted by name.
class KZDeviceSourcesListTableViewSection : public KZTableViewSection {
public:
    using KZTableViewSection::KZTableViewSection;

    void setUpWithTableViewController(KZTableViewController& controller) override;
    void applicationWillEnterForeground() override;
    [[nodiscard]] std::optional<std::string> titleForHeader() override;
    // An empty list still takes one row, so row 0 does not prove that _list has an element; code
    // that indexes by row must check first.
    [[nodiscard]] uint64_t numberOfRows() override { return _list.empty() ? 1 : _list.size(); }
    [[nodiscard]] TKFloat estimatedHeightForRow(uint64_t) override { return 44; }
    [[nodiscard]] TKTableViewCellRef cellForRow(uint64_t row, TKTableView& tableView) override;
    // An empty answer refuses the tap.
    [[nodiscard]] std::optional<int64_t> willSelectRow(int64_t row) override;
    void didSelectRow(uint64_t row, const TKTableViewCellRef& cell, SelectionCompletion completion) override;

    void _reloadSources();
    void setSources(const std::vector<QSSource>& sources, const std::vector<QSDevice>& devices);
    // Takes an optional because a row may stand for a device without a source.
    [[nodiscard]] static bool _isSourceSelectable(const std::optional<QSSource>& source);
    [[nodiscard]] const std::vector<KZSource>& list() const { return _list; }

private:
    std::vector<QSSource> _sources;
    std::vector<QSDevice> _devices;
    std::vector<KZSource> _list;
    std::set<std::string> _identifiers;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
