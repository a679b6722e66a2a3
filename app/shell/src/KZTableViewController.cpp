/*
 * Runs a table screen whose content comes from section objects. viewDidLoad builds them from the
 * classes that tableViewSectionClasses returns, and the table's data source and delegate calls are
 * then passed on to the section at the given index. Sections reach back through their delegate
 * pointer to ask for a reload. Appearance and the application's foreground and background changes
 * are handed to the sections as well.
 */
#include "KZTableViewController.h"

#include "DQQueue.h"
#include "TKApplication.h"
#include "TKNavigationController.h"
#include "TKTableView.h"
#include "TKView.h"

#include <stdexcept>

// The delegate is a plain pointer that the section does not own, so it has to outlive the
// section's calls to it.
KZTableViewSection::KZTableViewSection(KZTableViewSectionDelegate* delegate, uint64_t section)
    : _delegate(delegate)
    , _section(section)
{
}

void KZTableViewSection::reloadAnimated(bool animated)
{
    // A section without a delegate ignores the request.
    if (_delegate) _delegate->reloadSection(_section, animated);
}

// Default for sections that do not size their rows; heightForRowAtIndexPath turns this value into
// nullopt.
TKFloat KZTableViewSection::heightForRow(uint64_t) { return TKTableViewAutomaticDimension; }

KZTableViewController::KZTableViewController(TKTableViewStyle style)
    : QSTableViewController(style)
{
    // Registered before sections exist. A notification that arrives ahead of viewDidLoad loops
    // over an empty list.
    _addObservers();
}

KZTableViewController::~KZTableViewController()
{
    // The observer blocks hold a bare this, so a token left registered would call into a destroyed
    // controller.
    for (auto token : _observerTokens) {
        BSNotificationCenter::defaultCenter().removeObserver(token);
    }
}

void KZTableViewController::_addObservers()
{
    // The controller removes these in its destructor, before it is gone.
    auto& center = BSNotificationCenter::defaultCenter();
    _observerTokens.push_back(center.addObserver(TKApplicationWillEnterForegroundNotification, nullptr,
        [this](const BSNotification&) { applicationWillEnterForeground(); }));
    _observerTokens.push_back(center.addObserver(TKApplicationDidEnterBackgroundNotification, nullptr,
        [this](const BSNotification&) { applicationDidEnterBackground(); }));
}

void KZTableViewController::viewWillAppear(bool animated)
{
    QSTableViewController::viewWillAppear(animated);
    for (const auto& section : _tableSections) section->viewWillAppear(animated);
}

void KZTableViewController::applicationWillEnterForeground()
{
    for (const auto& section : _tableSections) section->applicationWillEnterForeground();
}

void KZTableViewController::applicationDidEnterBackground()
{
    for (const auto& section : _tableSections) section->applicationDidEnterBackground();
}

void KZTableViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    tableView()->setEstimatedRowHeight(44);
    std::vector<KZTableViewSectionRef> sections;
    // The sections are gathered in a local list and set up one by one, so the table cannot ask a
    // section for rows before its setup. The reload comes last because it makes the table count
    // sections and rows again from the new list.
    const auto classes = tableViewSectionClasses();
    for (size_t i = 0; i < classes.size(); ++i) {
        auto section = classes[i](this, i);
        if (!section) continue;
        section->setUpWithTableViewController(*this);
        sections.push_back(section);
    }
    setTableSections(std::move(sections));
    reloadTable();
}

void KZTableViewController::reloadTable() { tableView()->reloadData(); }

KZTableViewSection* KZTableViewController::_section(int64_t index) const
{
    // With three sections, indexes 0 to 2 are valid, while -1 and 3 give null. Callers turn null
    // into zero rows, no title or no action. The pointer is borrowed and lasts only while
    // _tableSections holds the section.
    if (index < 0 || static_cast<size_t>(index) >= _tableSections.size()) return nullptr;
    return _tableSections[static_cast<size_t>(index)].get();
}

int64_t KZTableViewController::numberOfSectionsInTableView(TKTableView&)
{
    return static_cast<int64_t>(_tableSections.size());
}

int64_t KZTableViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    auto* s = _section(section);
    return s ? static_cast<int64_t>(s->numberOfRows()) : 0;
}

TKTableViewCellRef KZTableViewController::cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto* s = _sectionAtIndexPath(indexPath);
    // Unlike the other forwards there is no neutral answer for a missing cell, so a subclass that
    // shows rows without sections must override this method.
    if (!s) throw std::logic_error("Must be subclassed.");
    return s->cellForRow(static_cast<uint64_t>(indexPath.row), tableView);
}

std::optional<std::string> KZTableViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    auto* s = _section(section);
    return s ? s->titleForHeader() : std::nullopt;
}

std::optional<std::string> KZTableViewController::titleForFooterInSection(TKTableView&, int64_t section)
{
    auto* s = _section(section);
    return s ? s->titleForFooter() : std::nullopt;
}

std::optional<TKFloat> KZTableViewController::estimatedHeightForRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    auto* s = _sectionAtIndexPath(indexPath);
    return s ? std::optional<TKFloat>(s->estimatedHeightForRow(static_cast<uint64_t>(indexPath.row))) : std::nullopt;
}

std::optional<TKFloat> KZTableViewController::heightForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    auto* s = _sectionAtIndexPath(indexPath);
    if (!s) return std::nullopt;
    const TKFloat height = s->heightForRow(static_cast<uint64_t>(indexPath.row));
    // A section height of 60 is passed on as 60, while the automatic value becomes nullopt,
    // meaning no explicit height.
    return height == TKTableViewAutomaticDimension ? std::nullopt : std::optional<TKFloat>(height);
}

void KZTableViewController::accessoryButtonTappedForRowWithIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    if (auto* s = _sectionAtIndexPath(indexPath)) s->accessoryButtonTappedForRow(static_cast<uint64_t>(indexPath.row));
}

std::optional<TKIndexPath> KZTableViewController::willSelectRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath)
{
    auto* s = _sectionAtIndexPath(indexPath);
    if (!s) return std::nullopt;
    auto row = s->willSelectRow(indexPath.row);
    // A section can accept or refuse the tapped row but not redirect the selection: answering row
    // 2 for a tap on row 4 counts as a refusal.
    if (!row || *row != indexPath.row) return std::nullopt;
    return indexPath;
}

void KZTableViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto* s = _sectionAtIndexPath(indexPath);
    if (!s) return;
    // The section may keep the completion block for a long time, so the block must not keep the
    // table alive. shared_from_this requires the table to be owned by a shared_ptr.
    std::weak_ptr<TKTableView> weakTable = std::static_pointer_cast<TKTableView>(tableView.shared_from_this());
    s->didSelectRow(static_cast<uint64_t>(indexPath.row), tableView.cellForRowAtIndexPath(indexPath),
        [weakTable, indexPath](bool deselect, bool animated) {
            if (!deselect) return;
            // Posting to the main queue lets a section call the block from another thread, and
            // keeps the deselection from running inside the selection callback. If the table is
            // gone by then, nothing happens.
            DQQueue::main()->async([weakTable, indexPath, animated] {
                if (auto table = weakTable.lock()) table->deselectRowAtIndexPath(indexPath, animated);
            });
        });
}

std::optional<TKIndexPath> KZTableViewController::indexPathForCell(const TKTableViewCell& cell)
{
    return tableView()->indexPathForCell(cell);
}

void KZTableViewController::reloadSection(uint64_t section, bool animated)
{
    // The animation switch is shared by all views, so it is changed only for this reload and then
    // put back. With animations on and animated false, it goes off, the section reloads, and it
    // goes on again.
    const bool enabled = TKView::areAnimationsEnabled();
    if (enabled != animated) TKView::setAnimationsEnabled(animated);
    tableView()->reloadSections({static_cast<int64_t>(section)}, TKTableViewRowAnimationNone);
    if (enabled != animated) TKView::setAnimationsEnabled(enabled);
}

void KZTableViewController::pushViewController(const std::shared_ptr<TKViewController>& viewController)
{
    // Outside a navigation stack the push is dropped.
    if (auto navigation = navigationController()) navigation->pushViewController(viewController, true);
}

std::shared_ptr<KZControllerManager> KZTableViewController::controllerManager() const
{
    // The shared_ptr is copied under the lock, so the caller's manager stays alive even if another
    // thread replaces it meanwhile.
    std::lock_guard lock(_controllerManagerMutex);
    return _controllerManager;
}

void KZTableViewController::setControllerManager(std::shared_ptr<KZControllerManager> controllerManager)
{
    std::lock_guard lock(_controllerManagerMutex);
    _controllerManager = std::move(controllerManager);
}

KZHealthTableViewController::KZHealthTableViewController(
    TKTableViewStyle style, std::shared_ptr<KZControllerManager> controllerManager)
    : KZTableViewController(style)
{
    // The base constructor takes only the style, so the manager is not yet available while that
    // constructor runs.
    setControllerManager(std::move(controllerManager));
}
