/*
 * Declares a table section whose rows come from a list of installed sources and a flag that adds
 * one more row for sources whose app is gone. A reload feeds setSources, which takes the full
 * list, and rows are then looked up through _sourceForRow.
 */
#pragma once

#include "KZTableViewSection.h"
#include "QSSource.h"

#include <memory>
#include <vector>

class KZAuthorizationSettingsViewController;

// Keeps its own copy of the source, so the cell still knows what it shows after the section has
// replaced its list.
class KZAppSourcesListTableViewSectionCell : public TKTableViewCell {
public:
    using TKTableViewCell::TKTableViewCell;
    [[nodiscard]] const QSSource& source() const { return _source; }
    void setSource(const QSSource& source) { _source = source; }

private:
    QSSource _source;
};

// The sources tab's apps: the installed apps that take part in authorisation, then one row
// for the apps that are gone.
class KZAppSourcesListTableViewSection : public KZTableViewSection {
public:
    using KZTableViewSection::KZTableViewSection;

    void viewWillAppear(bool animated) override;
    void applicationWillEnterForeground() override;
    [[nodiscard]] std::optional<std::string> titleForHeader() override;
    [[nodiscard]] std::optional<std::string> titleForFooter() override;
    [[nodiscard]] uint64_t numberOfRows() override;
    [[nodiscard]] TKFloat estimatedHeightForRow(uint64_t) override { return 44; }
    [[nodiscard]] TKTableViewCellRef cellForRow(uint64_t row, TKTableView& tableView) override;
    void didSelectRow(uint64_t row, const TKTableViewCellRef& cell, SelectionCompletion completion) override;

    void _reloadSources();
    void setSources(const std::vector<QSSource>& sources);
    // Returns a pointer because the row for the gone apps has no single source behind it; callers
    // must be ready for null.
    [[nodiscard]] const QSSource* _sourceForRow(uint64_t row) const;
    [[nodiscard]] const std::vector<QSSource>& installedSources() const { return _installedSources; }
    [[nodiscard]] bool uninstalledSourcesExist() const { return _uninstalledSourcesExist; }
    [[nodiscard]] const std::shared_ptr<KZAuthorizationSettingsViewController>& settingsViewController() const
    {
        return _settingsViewController;
    }

private:
    std::vector<QSSource> _installedSources;
    // Records just that such sources exist; the sources themselves are not kept in this section.
    bool _uninstalledSourcesExist = false;
    std::shared_ptr<KZAuthorizationSettingsViewController> _settingsViewController;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true); // answers after the section is gone do nothing
};
