/*
 * Provides the base screens: plain and table view controllers, a navigation controller and a tab
 * bar controller, with shared colours; plain and tab bar screens allow portrait only. A table
 * controller is the data source and delegate of its own table, and its default methods describe an
 * empty one. The navigation controller creates one profile button on demand, and a tap on it goes
 * to a weakly held observer.
 */
#include "QSNavigationController.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSTabBarController.h"
#include "QSTableViewController.h"
#include "QSUIFunctions.h"
#include "QSViewController.h"
#include "TKColor.h"
#include "TKTableViewCell.h"
#include "TKView.h"

QSViewController::QSViewController() = default;

void QSViewController::loadView()
{
    TKViewController::loadView();
    view()->setBackgroundColor(TKColor::systemBackgroundColor());
}

uint64_t QSViewController::supportedInterfaceOrientations() const { return TKInterfaceOrientationMaskPortrait; }

QSTableViewController::QSTableViewController(TKTableViewStyle style)
    : _style(style)
{
}

std::shared_ptr<TKTableView> QSTableViewController::tableView()
{
    // Loading the view creates _tableView, so callers can configure the table before the screen is
    // shown.
    loadViewIfNeeded();
    return _tableView;
}

void QSTableViewController::loadView()
{
    // The table itself becomes the controller's view, so the base loadView() and its background
    // colour are not used.
    _tableView = std::make_shared<TKTableView>(TKRectZero, _style);
    if (_style == TKTableViewStyleGrouped) {
        _tableView->setBackgroundColor(TKColor::groupTableViewBackgroundColor());
    }
    // shared_from_this() needs an owning std::shared_ptr, so the view must not be loaded from a
    // constructor.
    auto self = std::dynamic_pointer_cast<QSTableViewController>(shared_from_this());
    _tableView->setDataSource(std::static_pointer_cast<TKTableViewDataSource>(self));
    _tableView->setDelegate(std::static_pointer_cast<TKTableViewDelegate>(self));
    setView(_tableView);
}

void QSTableViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    if (_clearsSelectionOnViewWillAppear && _tableView) {
        if (const auto selected = _tableView->indexPathForSelectedRow()) {
            _tableView->deselectRowAtIndexPath(*selected, animated);
        }
    }
}

int64_t QSTableViewController::numberOfRowsInSection(TKTableView&, int64_t) { return 0; }

TKTableViewCellRef QSTableViewController::cellForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    return std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "");
}

QSProfileBarButtonItem::QSProfileBarButtonItem()
    : TKBarButtonItem(QSSendaraImageNamed("profile"), TKBarButtonItemStylePlain, nullptr)
{
    setAccessibilityLabel(QSSendaraLocalizedString("PROFILE"));
}

std::shared_ptr<QSProfileBarButtonItem> QSProfileBarButtonItem::create()
{
    // The action is attached after construction, because a weak reference needs the finished
    // shared item. A strong one would let the item own itself through its action and never be
    // freed.
    auto item = std::make_shared<QSProfileBarButtonItem>();
    const std::weak_ptr<QSProfileBarButtonItem> weakItem = item;
    item->setAction([weakItem](const std::shared_ptr<TKBarButtonItem>&) {
        if (auto strongItem = weakItem.lock()) {
            strongItem->_profileIconTapped();
        }
    });
    return item;
}

void QSProfileBarButtonItem::_profileIconTapped() const
{
    // A tap after the observer is gone does nothing.
    if (auto observer = _observer.lock()) {
        observer->didTapProfileIcon();
    }
}

QSNavigationController::QSNavigationController() = default;

QSNavigationController::QSNavigationController(const std::shared_ptr<TKViewController>& rootViewController)
    : TKNavigationController(rootViewController)
{
}

std::shared_ptr<QSProfileBarButtonItem> QSNavigationController::commonProfileBarButtonItem()
{
    if (!_commonProfileBarButtonItem) {
        _commonProfileBarButtonItem = QSProfileBarButtonItem::create();
    }
    return _commonProfileBarButtonItem;
}

QSTabBarController::QSTabBarController() = default;

void QSTabBarController::viewDidLoad()
{
    TKTabBarController::viewDidLoad();
    view()->setTintColor(QSHealthKeyColor());
}

uint64_t QSTabBarController::supportedInterfaceOrientations() const { return TKInterfaceOrientationMaskPortrait; }
