/*
 * Builds a table screen out of section objects, so that the screen itself only routes calls.
 * Subclasses list factories in tableViewSectionClasses; each factory receives the screen as
 * delegate and the section's number, and the resulting objects are held in _tableSections. Table
 * callbacks arrive with an index or index path, which _section and _sectionAtIndexPath turn into
 * the section object to ask. In the other direction, sections call the screen through
 * KZTableViewSectionDelegate to reload, push a screen or get the controller manager.
 */
#pragma once

#include "BSNotificationCenter.h"
#include "KZTableViewSection.h"
#include "QSTableViewController.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A table screen made of independent section objects, one per entry of
// tableViewSectionClasses, made when the view loads; every table question about a section goes
// to it, with the screen's appearance and the application's foreground and background changes.
class KZTableViewController : public QSTableViewController, public KZTableViewSectionDelegate {
public:
    using SectionClass = std::function<KZTableViewSectionRef(KZTableViewSectionDelegate* delegate, uint64_t section)>;

    // Takes no controller manager, so a screen built through this constructor needs
    // setControllerManager before its sections can use one.
    explicit KZTableViewController(TKTableViewStyle style);
    ~KZTableViewController() override;

    // The section classes in table order; none in the base.
    [[nodiscard]] virtual std::vector<SectionClass> tableViewSectionClasses() const { return {}; }
    void viewWillAppear(bool animated) override;
    virtual void applicationWillEnterForeground();
    virtual void applicationDidEnterBackground();
    void viewDidLoad() override;
    void reloadTable() override;

    int64_t numberOfSectionsInTableView(TKTableView& tableView) override;
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TKTableView& tableView, int64_t section) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> estimatedHeightForRowAtIndexPath(
        TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    // A section's willSelectRow answers with a bare row number, while the table expects a full
    // index path; no value refuses the selection.
    std::optional<TKIndexPath> willSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

    std::optional<TKIndexPath> indexPathForCell(const TKTableViewCell& cell) override;
    void reloadSection(uint64_t section, bool animated) override;
    void pushViewController(const std::shared_ptr<TKViewController>& viewController) override;
    // Returns a shared_ptr by value, so the caller's manager stays alive even if
    // setControllerManager replaces it meanwhile.
    [[nodiscard]] std::shared_ptr<KZControllerManager> controllerManager() const override;
    void setControllerManager(std::shared_ptr<KZControllerManager> controllerManager) override;
    // Refers to the live vector: setTableSections invalidates iterators into it, so copy the list
    // before a loop that might replace it.
    [[nodiscard]] const std::vector<KZTableViewSectionRef>& tableSections() const { return _tableSections; }
    // Does not renumber anything: a section built with number 2 and placed at position 0 still
    // reports section() as 2, so keep position and number equal.
    void setTableSections(std::vector<KZTableViewSectionRef> sections) { _tableSections = std::move(sections); }

private:
    void _addObservers();
    [[nodiscard]] KZTableViewSection* _section(int64_t index) const;
    // Uses only the section part of the path: section 1, row 4 gives the same object as section 1,
    // row 0.
    [[nodiscard]] KZTableViewSection* _sectionAtIndexPath(const TKIndexPath& indexPath) const
    {
        return _section(indexPath.section);
    }

    // Mutable so that the const getter controllerManager() can lock it.
    mutable std::mutex _controllerManagerMutex;
    std::shared_ptr<KZControllerManager> _controllerManager;
    // Owns the sections, whose delegate pointer leads back to this screen; code that keeps a
    // section longer than the screen must not use its delegate().
    std::vector<KZTableViewSectionRef> _tableSections;
    std::vector<BSNotificationObserverToken> _observerTokens;
};

// A table screen that is handed the controller manager at construction.
class KZHealthTableViewController : public KZTableViewController {
public:
    KZHealthTableViewController(TKTableViewStyle style, std::shared_ptr<KZControllerManager> controllerManager);
};
