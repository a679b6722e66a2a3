#pragma once

#include "SGSpecifier.h"
#include "TKTableViewController.h"

#include <memory>
#include <optional>
#include <vector>

// A settings screen of rows (specifiers) in groups: a group row starts a section, titled with
// its name and footed with SGFooterTextGroupKey. Subclasses build the rows in `specifiers`,
// keeping them in the cache; `reloadSpecifiers` asks for them again and redraws.
class SGListController : public TKTableViewController {
public:
    SGListController();

    [[nodiscard]] const SGSpecifierRef& specifier() const { return _specifier; }
    virtual void setSpecifier(SGSpecifierRef specifier) { _specifier = std::move(specifier); }

    // The rows; the base answers the cache.
    [[nodiscard]] virtual std::vector<SGSpecifierRef> specifiers();
    void reloadSpecifiers();
    // Shows one row again (a switch shows its getter's answer).
    void reloadSpecifier(const SGSpecifierRef& specifier);
    // The rows in sections, as the table shows them (built from `specifiers`).
    struct Group {
        SGSpecifierRef group;
        std::vector<SGSpecifierRef> rows;
    };
    [[nodiscard]] const std::vector<Group>& groups() const { return _groups; }

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    // Opens a link row's detail screen with the row (what a tap does); false when the row has
    // no detail class that is registered.
    bool openSpecifier(const SGSpecifierRef& specifier);
    // Flips a switch row as a person would: the switch moves and the setter hears of it.
    void flipSwitchOfSpecifier(const SGSpecifierRef& specifier, bool on);

protected:
    // The rows cache (`_specifiers`): filled by `specifiers`, emptied to force a rebuild.
    std::vector<SGSpecifierRef> _specifiers;

private:
    void _rebuildGroups();
    [[nodiscard]] std::optional<TKIndexPath> _indexPathOfSpecifier(const SGSpecifierRef& specifier) const;
    void _loadLazyIcon(const SGSpecifierRef& specifier);

    SGSpecifierRef _specifier;
    std::vector<Group> _groups;
};
