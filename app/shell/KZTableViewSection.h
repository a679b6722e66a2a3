/*
 * Defines the two sides of a sectioned table: the section, which supplies rows and reacts to
 * events, and the delegate, through which it reaches its screen. A section is given its delegate
 * and number at construction and has no setter for either. Nearly every hook has a default, so a
 * subclass overrides just what it needs, but cellForRow is pure and must be written. When its
 * content changes, a section can pass section() to the delegate's reloadSection to name itself.
 */
#pragma once

#include "TKGeometry.h"
#include "TKIndexPath.h"
#include "TKTableViewCell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KZControllerManager;
class KZTableViewController;
class TKTableView;
class TKView;
class TKViewController;

// How a section talks back to the table screen that made it.
class KZTableViewSectionDelegate {
public:
    virtual ~KZTableViewSectionDelegate() = default;
    // Lets a section find a cell's current position instead of remembering a row number, which
    // goes stale when rows move; no value means no position was found.
    [[nodiscard]] virtual std::optional<TKIndexPath> indexPathForCell(const TKTableViewCell& cell) = 0;
    virtual void reloadSection(uint64_t section, bool animated) = 0;
    virtual void reloadTable() = 0;
    virtual void pushViewController(const std::shared_ptr<TKViewController>& viewController) = 0;
    [[nodiscard]] virtual std::shared_ptr<KZControllerManager> controllerManager() const = 0;
    virtual void setControllerManager(std::shared_ptr<KZControllerManager> controllerManager) = 0;
};

// One section of a KZTableViewController: its rows, cells, titles, heights and selection.
class KZTableViewSection {
public:
    using SelectionCompletion = std::function<void(bool deselect, bool animated)>;

    // The delegate owns the section and outlives it.
    KZTableViewSection(KZTableViewSectionDelegate* delegate, uint64_t section);
    virtual ~KZTableViewSection() = default;

    virtual void setUpWithTableViewController(KZTableViewController&) { }
    virtual void activate() { }
    virtual void deactivate() { }
    virtual void viewWillAppear(bool) { }
    virtual void applicationWillEnterForeground() { }
    virtual void applicationDidEnterBackground() { }
    virtual void reloadAnimated(bool animated);
    [[nodiscard]] virtual std::shared_ptr<TKView> viewForHeader(TKTableView&) { return nullptr; }
    [[nodiscard]] virtual std::optional<std::string> titleForHeader() { return std::nullopt; }
    [[nodiscard]] virtual std::shared_ptr<TKView> viewForFooter(TKTableView&) { return nullptr; }
    [[nodiscard]] virtual std::optional<std::string> titleForFooter() { return std::nullopt; }
    // Must agree with cellForRow: a count of 3 means that rows 0, 1 and 2 can be requested.
    [[nodiscard]] virtual uint64_t numberOfRows() { return 0; }
    [[nodiscard]] virtual TKFloat heightForHeader() { return 0; }
    [[nodiscard]] virtual TKFloat heightForFooter() { return 0; }
    // Ignores the row, so ten rows are estimated at 440 points together; the real height comes
    // from heightForRow.
    [[nodiscard]] virtual TKFloat estimatedHeightForRow(uint64_t) { return 44; }
    [[nodiscard]] virtual TKFloat heightForRow(uint64_t);
    virtual void accessoryButtonTappedForRow(uint64_t) { }
    // A section with rows must provide their cells.
    [[nodiscard]] virtual TKTableViewCellRef cellForRow(uint64_t row, TKTableView& tableView) = 0;
    // The row to select, or none to refuse.
    [[nodiscard]] virtual std::optional<int64_t> willSelectRow(int64_t row) { return row; }
    // The section reports through the completion whether to deselect the row and whether to
    // animate it. This default never calls it, so an override that wants the row deselected has
    // to.
    virtual void didSelectRow(uint64_t, const TKTableViewCellRef&, SelectionCompletion) { }

    [[nodiscard]] KZTableViewSectionDelegate* delegate() const { return _delegate; }
    [[nodiscard]] uint64_t section() const { return _section; }

private:
    // A plain pointer because the screen already holds its sections strongly; a shared_ptr back
    // would form a cycle that keeps both alive.
    KZTableViewSectionDelegate* _delegate;
    uint64_t _section;
};

using KZTableViewSectionRef = std::shared_ptr<KZTableViewSection>;
