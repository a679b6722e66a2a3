// The spinner row, the message screen and the app access screen.
#include "KZAuthorizationSettingsViewController.h"
#include "KZControllerManager.h"
#include "KZShellBundle.h"
#include "KZSourceMessageViewController.h"
#include "KZSourceStoredDataViewController.h"
#include "KZSourcesSupport.h"
#include "KZSpinnerTableViewCell.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSSourceAuthorizationController.h"
#include "TKActivityIndicatorView.h"
#include "TKBarButtonItem.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"

#include <algorithm>

// --- KZSpinnerTableViewCell ---

KZSpinnerTableViewCell::KZSpinnerTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
    , _spinner(std::make_shared<TKActivityIndicatorView>(TKActivityIndicatorViewStyleGray))
{
    // The row only reports progress, so a tap on it must leave no highlight.
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    _spinner->setHidden(false);
    // Animation begins at construction, so a row dequeued or made by the table spins without any
    // further call from the screen.
    _spinner->startAnimating();
}

void KZSpinnerTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // Views join their superview only once the cell is held by a shared pointer.
    if (!_spinner->superview()) contentView()->addSubview(_spinner);
    // The spinner is asked for its own size and then centred by halves. With bounds of 320 by 44
    // and a spinner of 20 by 20, the origin is 150, 12.
    const TKSize size = _spinner->sizeThatFits({});
    const TKRect b = bounds();
    _spinner->setFrame({{b.size.width / 2 - size.width / 2, b.size.height / 2 - size.height / 2}, size});
}

// --- KZSourceMessageViewController ---

KZSourceMessageViewController::KZSourceMessageViewController(int64_t style)
    : _style(style)
    , _messageLabel(std::make_shared<TKLabel>())
{
    _messageLabel->setFont(TKFont::systemFontOfSize(24));
    _messageLabel->setTextColor(TKColor::colorWithWhite(0.5, 0.6));
    // Zero lifts the line limit, so the height measured in viewDidLoad can grow with a long
    // message.
    _messageLabel->setNumberOfLines(0);
    _messageLabel->setTextAlignment(TKTextAlignmentCenter);
}

// Styles 3 and 4 first pass their key through the device class helper, and what that returns is
// the key looked up here. A style outside 1 to 4 gives an empty string, which leaves the label
// blank.
std::string KZSourceMessageViewController::messageForStyle(int64_t style)
{
    switch (style) {
    case 1: return KZLocalizedString("SOURCES_APP_NOT_INSTALLED");
    case 2: return KZLocalizedString("SOURCES_WATCH_PAIRED");
    case 3: return KZLocalizedString(qs_deviceClassLocalizedStringForKey("SOURCES_WATCH_UNPAIRED"));
    case 4: return KZLocalizedString(qs_deviceClassLocalizedStringForKey("SOURCES_LOCAL_DEVICE"));
    default: return std::string();
    }
}

void KZSourceMessageViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    view()->setBackgroundColor(TKColor::colorWithWhite(0.9, 1));
    // Centred across, its top at 0.6 of the view's centre, 30 points in from either edge.
    const TKRect b = view()->bounds();
    // The text has to be in place before sizeThatFits, which measures it.
    _messageLabel->setText(messageForStyle(_style));
    // A view narrower than 60 points gives a width of 0 instead of a negative one.
    const TKFloat width = std::max<TKFloat>(b.size.width - 60, 0);
    const TKSize fitted = _messageLabel->sizeThatFits({width, 0});
    // In a view of 320 by 480 the width is 260, so x is 160 - 130 = 30 and y is 240 * 0.6 = 144.
    _messageLabel->setFrame({{b.size.width / 2 - width / 2, b.size.height / 2 * 0.6}, {width, fitted.height}});
    _messageLabel->setAutoresizingMask(TKViewAutoresizingFlexibleWidth);
    view()->addSubview(_messageLabel);
}

// --- KZAuthorizationSettingsViewController ---

KZAuthorizationSettingsViewController::KZAuthorizationSettingsViewController(
    std::shared_ptr<KZControllerManager> controllerManager, TKTableViewStyle style)
    : QSAuthorizationSettingsViewController(controllerManager->healthStore(), style)
    , _controllerManager(std::move(controllerManager))
{
}

// Adds one section code to the inherited list. The overrides below recognise the section by this
// code through authorizationSectionForSection, not by its position, so they keep working if the
// base list changes.
std::vector<int64_t> KZAuthorizationSettingsViewController::sectionsForAuthController(
    const QSSourceAuthorizationController& controller) const
{
    auto codes = QSAuthorizationSettingsViewController::sectionsForAuthController(controller);
    auto read = std::find(codes.begin(), codes.end(), int64_t(QSAuthorizationSectionReading));
    // Inserting at the iterator puts the new section directly before the reading section. When the
    // list has no reading section, find returns the end and the new code is appended.
    codes.insert(read, KZAuthorizationSectionViewAllData);
    return codes;
}

std::optional<std::string> KZAuthorizationSettingsViewController::titleForHeaderInSection(
    TKTableView& tableView, int64_t section)
{
    if (authorizationSectionForSection(section) == KZAuthorizationSectionViewAllData) return std::nullopt;
    return QSAuthorizationSettingsViewController::titleForHeaderInSection(tableView, section);
}

std::optional<std::string> KZAuthorizationSettingsViewController::titleForFooterInSection(
    TKTableView& tableView, int64_t section)
{
    if (authorizationSectionForSection(section) == KZAuthorizationSectionViewAllData) return std::nullopt;
    return QSAuthorizationSettingsViewController::titleForFooterInSection(tableView, section);
}

int64_t KZAuthorizationSettingsViewController::numberOfRowsInSection(TKTableView& tableView, int64_t section)
{
    if (authorizationSectionForSection(section) == KZAuthorizationSectionViewAllData) return 1;
    return QSAuthorizationSettingsViewController::numberOfRowsInSection(tableView, section);
}

// The text is set only when a cell is created, and a recycled cell keeps what it had. Each
// identifier must therefore go with one fixed text.
TKTableViewCellRef KZAuthorizationSettingsViewController::specialCellWithIdentifier(
    TKTableView& tableView, const std::string& identifier, const std::string& text)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier(identifier)) return cell;
    auto cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, identifier);
    cell->textLabel()->setText(text);
    return cell;
}

TKTableViewCellRef KZAuthorizationSettingsViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    if (authorizationSectionForSection(indexPath.section) == KZAuthorizationSectionViewAllData) {
        auto cell = specialCellWithIdentifier(tableView, "ViewDataCell", QSSendaraLocalizedString("VIEW_ALL_DATA"));
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        return cell;
    }
    return QSAuthorizationSettingsViewController::cellForRowAtIndexPath(tableView, indexPath);
}

std::optional<TKIndexPath> KZAuthorizationSettingsViewController::willSelectRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // Returning the path unchanged lets the selection proceed to didSelectRowAtIndexPath, without
    // asking the base class about a section it did not add.
    if (authorizationSectionForSection(indexPath.section) == KZAuthorizationSectionViewAllData) return indexPath;
    return QSAuthorizationSettingsViewController::willSelectRowAtIndexPath(tableView, indexPath);
}

void KZAuthorizationSettingsViewController::didSelectRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // The source check also covers the dereference below: without a source, even the added row
    // goes to the base handler.
    if (authorizationSectionForSection(indexPath.section) != KZAuthorizationSectionViewAllData || !source()) {
        QSAuthorizationSettingsViewController::didSelectRowAtIndexPath(tableView, indexPath);
        return;
    }
    auto storedData = std::make_shared<KZSourceStoredDataViewController>();
    // Source and controller manager must be set before the push, because the pushed screen's
    // viewDidLoad returns before starting its query if either is absent.
    storedData->setSource(*source());
    storedData->setControllerManager(_controllerManager);
    // The back button of a pushed screen is taken from the item of the screen beneath it, so it is
    // set on this screen's navigation item and not on the new one.
    navigationItem()->setBackBarButtonItem(std::make_shared<TKBarButtonItem>(
        QSSendaraLocalizedString("BACK_TO_SOURCE_PERMISSIONS"), TKBarButtonItemStylePlain, nullptr));
    if (auto navigation = navigationController()) navigation->pushViewController(storedData, true);
}
