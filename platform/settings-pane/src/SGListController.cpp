/*
 * Turns a flat list of rows into the sections of a table and keeps cells, switches and icons in
 * step with them. Rebuilding sorts what `specifiers` answers into `_groups`, and the table's data
 * methods, taps and row lookups all read that copy, so a changed list shows only after
 * `reloadSpecifiers`. A flip goes from the switch through its cell to the row's setter. A tap goes
 * through `openSpecifier`, which makes the detail screen by name and pushes it on the navigation
 * controller.
 */
#include "SGListController.h"

#include "QSAppImageManager.h"
#include "SGViewController.h"
#include "TKNavigationController.h"
#include "TKSwitch.h"
#include "TKTableViewCell.h"

namespace {

constexpr char SGSwitchCellIdentifier[] = "SGSwitchCell";
constexpr char SGLinkCellIdentifier[] = "SGLinkCell";

// The switch row's cell remembers its row, so that a flip reaches the row shown now.
class SGSwitchTableViewCell final : public TKTableViewCell {
public:
    SGSwitchTableViewCell()
        : TKTableViewCell(TKTableViewCellStyleDefault, SGSwitchCellIdentifier)
    {
        setSelectionStyle(TKTableViewCellSelectionStyleNone);
    }
    // The switch is made on first use and not in the constructor, because `weak_from_this` is
    // empty until a shared_ptr owns the cell.
    const std::shared_ptr<TKSwitch>& switchControl()
    {
        if (!_switch) {
            _switch = std::make_shared<TKSwitch>();
            _switch->setFrame({{0, 0}, _switch->sizeThatFits({})});
            // The cell owns the switch and the switch keeps this action, so capturing a strong
            // pointer would form a cycle that never frees the cell.
            std::weak_ptr<TKView> weakSelf = weak_from_this();
            _switch->addAction(
                [weakSelf](const std::shared_ptr<TKControl>&) {
                    auto self = std::static_pointer_cast<SGSwitchTableViewCell>(weakSelf.lock());
                    if (!self) return;
                    // The row is looked up at the time of the flip, since a reused cell may have
                    // been given another one; with the row gone, the flip is dropped.
                    if (auto row = self->specifier.lock()) row->performSetter(BSValue(self->_switch->isOn()));
                },
                TKControlEventValueChanged);
            setAccessoryView(_switch);
        }
        return _switch;
    }
    std::weak_ptr<SGSpecifier> specifier;

private:
    std::shared_ptr<TKSwitch> _switch;
};

} // namespace

SGListController::SGListController()
    : TKTableViewController(TKTableViewStyleGrouped)
{
}

std::vector<SGSpecifierRef> SGListController::specifiers() { return _specifiers; }

// For the rows A, group G, B, C this makes two sections: an unnamed one with A, and G with B and
// C. A group directly followed by another group stays as a section without rows.
void SGListController::_rebuildGroups()
{
    _groups.clear();
    for (const auto& row : specifiers()) {
        if (row->cellType() == SGGroupCell) {
            _groups.push_back({row, {}});
            continue;
        }
        // Rows before any group share an unnamed one.
        if (_groups.empty()) _groups.push_back({SGSpecifier::emptyGroupSpecifier(), {}});
        _groups.back().rows.push_back(row);
    }
}

// A subclass that answers from a filled `_specifiers` must empty it first, or the same rows come
// back. Before the view is loaded only the groups are rebuilt.
void SGListController::reloadSpecifiers()
{
    _rebuildGroups();
    if (isViewLoaded()) tableView()->reloadData();
}

void SGListController::viewDidLoad()
{
    TKTableViewController::viewDidLoad();
    _rebuildGroups();
}

// Rows are compared by pointer, so two rows of the same name stay distinct, and a row object
// replaced in a rebuild is no longer found. Group rows are not searched and give no path.
std::optional<TKIndexPath> SGListController::_indexPathOfSpecifier(const SGSpecifierRef& specifier) const
{
    for (size_t section = 0; section < _groups.size(); ++section)
        for (size_t row = 0; row < _groups[section].rows.size(); ++row)
            if (_groups[section].rows[row] == specifier) return TKIndexPath::forRow(int64_t(row), int64_t(section));
    return std::nullopt;
}

// Works on the present groups without rebuilding them, so it cannot show an added or removed row;
// a row that is not in the groups is ignored.
void SGListController::reloadSpecifier(const SGSpecifierRef& specifier)
{
    auto path = _indexPathOfSpecifier(specifier);
    if (path && isViewLoaded()) tableView()->reloadRowsAtIndexPaths({*path}, TKTableViewRowAnimationNone);
}

int64_t SGListController::numberOfSectionsInTableView(TKTableView&) { return int64_t(_groups.size()); }

int64_t SGListController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    return section >= 0 && section < int64_t(_groups.size()) ? int64_t(_groups[section].rows.size()) : 0;
}

std::optional<std::string> SGListController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    if (section < 0 || section >= int64_t(_groups.size()) || _groups[section].group->name().empty())
        return std::nullopt;
    return _groups[section].group->name();
}

std::optional<std::string> SGListController::titleForFooterInSection(TKTableView&, int64_t section)
{
    if (section < 0 || section >= int64_t(_groups.size())) return std::nullopt;
    // Only a std::string counts: a footer stored as a bare string literal is a `const char*`
    // inside the std::any and would show nothing.
    const auto* footer = _groups[section].group->property<std::string>(SGFooterTextGroupKey);
    if (!footer || footer->empty()) return std::nullopt;
    return *footer;
}

TKTableViewCellRef SGListController::cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    // `at` throws for a path outside the groups, so the table must have been reloaded after the
    // last rebuild that removed rows.
    const auto& row = _groups.at(indexPath.section).rows.at(indexPath.row);
    if (row->cellType() == SGSwitchCell) {
        auto cell = std::dynamic_pointer_cast<SGSwitchTableViewCell>(
            tableView.dequeueReusableCellWithIdentifier(SGSwitchCellIdentifier));
        if (!cell) cell = std::make_shared<SGSwitchTableViewCell>();
        // A dequeued cell still carries its former row's contents, so row, text, icon and switch
        // state are all set again.
        cell->specifier = row;
        cell->textLabel()->setText(row->name());
        cell->imageView()->setImage(row->iconImage());
        // The state is asked of the getter each time and not kept in the row, so reloading the row
        // puts the switch back when a setter did not accept the flip.
        cell->switchControl()->setOn(row->performGetter().boolValue());
        return cell;
    }
    auto cell = tableView.dequeueReusableCellWithIdentifier(SGLinkCellIdentifier);
    if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, SGLinkCellIdentifier);
    cell->textLabel()->setText(row->name());
    // The arrow means only that a detail class is named; whether it is registered is found out in
    // `openSpecifier`.
    cell->setAccessoryType(row->detailControllerClass().empty() ? TKTableViewCellAccessoryNone
                                                                : TKTableViewCellAccessoryDisclosureIndicator);
    // This runs before the image is set below, so the placeholder shows at once. The placeholder
    // also counts as an icon, so drawing the row again, as the finished load does, starts no
    // second load.
    if (!row->iconImage() && row->property<bool>(SGLazyIconLoading) && *row->property<bool>(SGLazyIconLoading))
        _loadLazyIcon(row);
    cell->imageView()->setImage(row->iconImage());
    return cell;
}

void SGListController::_loadLazyIcon(const SGSpecifierRef& specifier)
{
    const auto* app = specifier->property<std::string>(SGLazyIconAppID);
    if (!app) return;
    // The placeholder shows until the icon is read; the answer comes on the main queue.
    auto manager = QSAppImageManager::sharedImageManager();
    specifier->setIconImage(manager->defaultAppIcon());
    // The load may finish after the screen has closed or its rows were rebuilt, so neither is kept
    // alive for it.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    std::weak_ptr<SGSpecifier> weakRow = specifier;
    manager->loadAppIconForIdentifier(
        *app, [weakSelf, weakRow](const std::shared_ptr<TKImage>& image, bool, bool, const BSErrorRef&) {
            auto self = std::static_pointer_cast<SGListController>(weakSelf.lock());
            auto row = weakRow.lock();
            // Without an image the row keeps its placeholder.
            if (!self || !row || !image) return;
            row->setIconImage(image);
            self->reloadSpecifier(row);
        });
}

void SGListController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section < int64_t(_groups.size()) && indexPath.row < int64_t(_groups[indexPath.section].rows.size()))
        (void)openSpecifier(_groups[indexPath.section].rows[indexPath.row]);
}

// Also answers false when this screen has no navigation controller; the detail screen has then
// been made already and is dropped again.
bool SGListController::openSpecifier(const SGSpecifierRef& specifier)
{
    if (!specifier || specifier->detailControllerClass().empty()) return false;
    auto controller = SGMakeController(specifier->detailControllerClass());
    if (!controller) return false;
    // The row is handed over before the push, so that the screen has it when it appears; the title
    // comes afterwards and so replaces one set while taking the row.
    SGSetControllerSpecifier(controller, specifier);
    controller->setTitle(specifier->name());
    auto navigation = navigationController();
    if (!navigation) return false;
    navigation->pushViewController(controller, true);
    return true;
}

void SGListController::flipSwitchOfSpecifier(const SGSpecifierRef& specifier, bool on)
{
    auto path = _indexPathOfSpecifier(specifier);
    auto cell = path && isViewLoaded()
        ? std::dynamic_pointer_cast<SGSwitchTableViewCell>(tableView()->cellForRowAtIndexPath(*path))
        : nullptr;
    if (cell) {
        // The switch must move first, because its action reads `isOn` to call the setter. The
        // event is sent even when the switch already stood at `on`, and the return keeps the
        // setter from being called a second time below.
        cell->switchControl()->setOn(on, false);
        cell->switchControl()->sendActionsForControlEvents(TKControlEventValueChanged);
        return;
    }
    // No switch cell exists for the row, for instance because the view is not loaded, so the
    // setter is called directly. `specifier` must not be null here.
    specifier->performSetter(BSValue(on));
}
