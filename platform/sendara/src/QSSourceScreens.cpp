// The standard cells and screens of sources and access, shared by the application and the
// privacy settings plug-in.
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "QSAdditions.h"
#include "QSAuthorizationSettingsViewController.h"
#include "QSDataUnit.h"
#include "QSDataUnitController.h"
#include "QSDeviceIngestSettingsViewController.h"
#include "QSErrorTableViewCell.h"
#include "QSHealthStore.h"
#include "QSQuery.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSSendaraLog.h"
#include "QSSourceAuthorizationController.h"
#include "QSSourceIngestSettingsViewController.h"
#include "QSSwitchTableViewCell.h"
#include "QSTitledIconView.h"
#include "TKAlertController.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKSwitch.h"
#include "_QSSampleTypeQuery.h"

#include <algorithm>

// --- QSSwitchTableViewCell ---

QSSwitchTableViewCell::QSSwitchTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
}

const std::shared_ptr<TKSwitch>& QSSwitchTableViewCell::switchControl()
{
    // The switch is made on first use and reused from then on, so its action is registered once
    // per cell.
    if (!_switch) {
        _switch = std::make_shared<TKSwitch>();
        _switch->setFrame({{0, 0}, _switch->sizeThatFits({})});
        // The cell owns the switch and the switch owns this action; a strong reference here would
        // form a cycle and neither would be freed.
        std::weak_ptr<TKView> weakSelf = weak_from_this();
        _switch->addAction(
            [weakSelf](const std::shared_ptr<TKControl>&) {
                if (auto self = std::static_pointer_cast<QSSwitchTableViewCell>(weakSelf.lock()))
                    self->_switchChanged();
            },
            TKControlEventValueChanged);
        setAccessoryView(_switch);
    }
    return _switch;
}

void QSSwitchTableViewCell::_switchChanged()
{
    // The delegate is held weakly, so a change after it has gone is dropped.
    if (auto delegate = _delegate.lock()) delegate->switchCellValueChanged(*this, _switch->isOn());
}

// Asks for the switch first, so that a cell with text has its accessory in place even if setOn was
// not called.
void QSSwitchTableViewCell::setDisplayText(const std::string& text)
{
    (void)switchControl();
    textLabel()->setText(text);
}

std::string QSSwitchTableViewCell::displayText() const { return textLabel()->text(); }

void QSSwitchTableViewCell::setIconImage(const std::shared_ptr<TKImage>& image) { imageView()->setImage(image); }

// Does not create the switch: a cell that has none yet reports off.
bool QSSwitchTableViewCell::isOn() const { return _switch && _switch->isOn(); }

void QSSwitchTableViewCell::setOn(bool on, bool animated) { switchControl()->setOn(on, animated); }

void QSSwitchTableViewCell::setContentAlpha(double alpha)
{
    contentView()->setAlpha(alpha);
    switchControl()->setAlpha(alpha);
    // Any alpha below 1 also blocks input. At 0.5 the row looks dimmed and its switch cannot be
    // used; setting 1.0 brings both back.
    setUserInteractionEnabled(alpha >= 1.0);
}

// --- QSErrorTableViewCell ---

QSErrorTableViewCell::QSErrorTableViewCell(const std::string& text)
    : TKTableViewCell(TKTableViewCellStyleDefault, "QSErrorTableViewCell")
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    textLabel()->setText(text);
    textLabel()->setTextColor(TKColor::systemRedColor());
}

// --- QSTitledIconView ---

QSTitledIconView::QSTitledIconView(const std::string& displayName, const std::shared_ptr<TKImage>& icon)
    : _iconView(std::make_shared<TKImageView>(icon))
    , _titleLabel(std::make_shared<TKLabel>())
{
    _titleLabel->setFont(TKFont::systemFontOfSize(22, TKFontWeightSemibold));
    _titleLabel->setTextAlignment(TKTextAlignmentCenter);
    _titleLabel->setNumberOfLines(0);
    _titleLabel->setText(displayName);
}

std::shared_ptr<QSTitledIconView> QSTitledIconView::create(
    const std::string& displayName, const std::shared_ptr<TKImage>& icon)
{
    std::shared_ptr<QSTitledIconView> view(new QSTitledIconView(displayName, icon));
    // The subviews are attached here and not in the constructor, where no shared_ptr owns the view
    // yet.
    view->addSubview(view->_iconView);
    view->addSubview(view->_titleLabel);
    return view;
}

void QSTitledIconView::setDisplayName(const std::string& displayName)
{
    _titleLabel->setText(displayName);
    // A new title may wrap to a different number of lines, so the label's frame has to be worked
    // out again.
    setNeedsLayout();
}

std::string QSTitledIconView::displayName() const { return _titleLabel->text(); }

void QSTitledIconView::setIcon(const std::shared_ptr<TKImage>& icon)
{
    _iconView->setImage(icon);
    setNeedsLayout();
}

namespace {
constexpr TKFloat QSTitledIconViewIconSide = 48;
constexpr TKFloat QSTitledIconViewMargin = 16;
} // namespace

TKSize QSTitledIconView::sizeThatFits(TKSize size) const
{
    // Without a width the view measures itself for 320 points, which leaves 288 for the title
    // after both margins.
    const TKFloat width = size.width > 0 ? size.width : 320;
    const TKSize title = _titleLabel->sizeThatFits({width - 2 * QSTitledIconViewMargin, 0});
    // Adds up margin, icon, gap, title and margin. A title 27 high gives 16 + 48 + 8 + 27 + 16 =
    // 115. layoutSubviews places the parts with the same numbers, so a change here has to be made
    // there too.
    return {width, QSTitledIconViewMargin + QSTitledIconViewIconSide + 8 + title.height + QSTitledIconViewMargin};
}

void QSTitledIconView::layoutSubviews()
{
    TKView::layoutSubviews();
    const TKRect b = bounds();
    // Centres the icon: in a width of 320 it starts at 160 - 24 = 136.
    _iconView->setFrame({{b.size.width / 2 - QSTitledIconViewIconSide / 2, QSTitledIconViewMargin},
        {QSTitledIconViewIconSide, QSTitledIconViewIconSide}});
    const TKSize title = _titleLabel->sizeThatFits({b.size.width - 2 * QSTitledIconViewMargin, 0});
    // The title starts at 16 + 48 + 8 = 72 and is measured with the width it is then given, so the
    // height fits its wrapped lines.
    _titleLabel->setFrame({{QSTitledIconViewMargin, QSTitledIconViewMargin + QSTitledIconViewIconSide + 8},
        {b.size.width - 2 * QSTitledIconViewMargin, title.height}});
}

// --- QSAuthorizationSettingsViewController ---

QSAuthorizationSettingsViewController::QSAuthorizationSettingsViewController(
    std::shared_ptr<QSHealthStore> healthStore, TKTableViewStyle style)
    : QSTableViewController(style)
    , _healthStore(std::move(healthStore))
{
}

void QSAuthorizationSettingsViewController::setSource(const QSSource& source)
{
    _source = source;
    setTitle(source.name());
    // The old controller and its sections belong to the previous source. Until viewDidLoad or
    // reloadAuthorizationSettings builds new ones, the table has no sections.
    _authorizationController = nullptr;
    _sectionCodes.clear();
}

void QSAuthorizationSettingsViewController::_rebuildAuthorizationController()
{
    if (!_source) return;
    // The constructor waits for the store, so this call can block its thread for up to five
    // seconds. No reading types are passed in; the reading section therefore lists just the types
    // whose stored record has reading requested.
    _authorizationController = std::make_shared<QSSourceAuthorizationController>(
        _healthStore, *_source, typesForSharing(), std::vector<QSObjectTypeRef>{});
    // Has to follow the new controller, since the table's section numbers are indexes into this
    // list.
    _sectionCodes = sectionsForAuthController(*_authorizationController);
}

std::vector<int64_t> QSAuthorizationSettingsViewController::sectionsForAuthController(
    const QSSourceAuthorizationController& controller) const
{
    std::vector<int64_t> codes;
    for (int64_t code : {int64_t(QSAuthorizationSectionSharing), int64_t(QSAuthorizationSectionReading)}) {
        // Sections without types are left out. If only reading has types, the list holds one code
        // and table section 0 is the reading section, so table sections must be translated through
        // authorizationSectionForSection.
        if (!controller.typesInSection(code).empty()) codes.push_back(code);
    }
    return codes;
}

int64_t QSAuthorizationSettingsViewController::authorizationSectionForSection(int64_t section) const
{
    // Returns -1 for a section outside the list. The callers treat that as no access section: no
    // types, no header and no footer.
    return section >= 0 && section < int64_t(_sectionCodes.size()) ? _sectionCodes[section] : -1;
}

void QSAuthorizationSettingsViewController::reloadAuthorizationSettings()
{
    _rebuildAuthorizationController();
    // Before the view is loaded only the data is rebuilt; viewDidLoad then finds the controller
    // and keeps it, which avoids a second blocking load.
    if (isViewLoaded()) tableView()->reloadData();
}

void QSAuthorizationSettingsViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    if (!_authorizationController) _rebuildAuthorizationController();
}

std::vector<QSObjectTypeRef> QSAuthorizationSettingsViewController::_typesForCode(int64_t code) const
{
    // Without a controller there are no types, so the row counts stay at zero instead of reading a
    // null pointer.
    return _authorizationController ? _authorizationController->typesInSection(code) : std::vector<QSObjectTypeRef>{};
}

int64_t QSAuthorizationSettingsViewController::numberOfSectionsInTableView(TKTableView&)
{
    return int64_t(_sectionCodes.size());
}

int64_t QSAuthorizationSettingsViewController::numberOfRowsInSection(TKTableView&, int64_t section)
{
    return int64_t(_typesForCode(authorizationSectionForSection(section)).size());
}

TKTableViewCellRef QSAuthorizationSettingsViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    const int64_t code = authorizationSectionForSection(indexPath.section);
    const auto types = _typesForCode(code);
    // Checked before types[indexPath.row] is read, so a path that no longer matches the data shows
    // an error cell instead of reading past the end.
    if (indexPath.row < 0 || indexPath.row >= int64_t(types.size()))
        return std::make_shared<QSErrorTableViewCell>("QSAuthorizationSettingsViewController");
    // The cast gives null both when nothing can be reused and when the cell is of another class; a
    // new cell is made in either case.
    auto cell = std::dynamic_pointer_cast<QSSwitchTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier("QSAuthorizationSwitchCell"));
    if (!cell) cell = std::make_shared<QSSwitchTableViewCell>(TKTableViewCellStyleDefault, "QSAuthorizationSwitchCell");
    const auto& type = types[indexPath.row];
    auto unit = QSDataUnitController::sharedInstance()->dataUnitForTypeUnifyingBloodPressureTypes(type);
    // The cell may come from reuse, so everything that depends on the row is set again below,
    // including the switch state.
    cell->setDelegate(std::dynamic_pointer_cast<QSSwitchTableViewCellDelegate>(shared_from_this()));
    cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    cell->setDisplayText(unit ? unit->displayName() : type->identifier());
    // Passing null clears the icon that a reused cell may still have from its earlier row.
    cell->setIconImage(unit && !unit->listIconImageName().empty() ? unit->listIcon() : nullptr);
    cell->setOn(_authorizationController->isTypeEnabled(type, code));
    return cell;
}

std::optional<std::string> QSAuthorizationSettingsViewController::titleForHeaderInSection(TKTableView&, int64_t section)
{
    const int64_t code = authorizationSectionForSection(section);
    const std::string name = _source ? _source->name() : std::string();
    if (code == QSAuthorizationSectionSharing)
        return BSStringWithFormat(QSSendaraLocalizedString("ALLOW_%@_TO_UPDATE"), name);
    if (code == QSAuthorizationSectionReading)
        return BSStringWithFormat(QSSendaraLocalizedString("SHARE_DATA_WITH_%@"), name);
    return std::nullopt;
}

std::optional<std::string> QSAuthorizationSettingsViewController::titleForFooterInSection(TKTableView&, int64_t section)
{
    const int64_t code = authorizationSectionForSection(section);
    // The explanation text is nullopt for a missing or blank description, and the section then has
    // no footer.
    if (code == QSAuthorizationSectionSharing) return QSAuthorizationExplanationText(_updateDescription);
    if (code == QSAuthorizationSectionReading) return QSAuthorizationExplanationText(_shareDescription);
    return std::nullopt;
}

std::optional<TKIndexPath> QSAuthorizationSettingsViewController::willSelectRowAtIndexPath(
    TKTableView&, const TKIndexPath& indexPath)
{
    const int64_t code = authorizationSectionForSection(indexPath.section);
    // Rows with a switch refuse selection, since the switch is their control. Rows in a section
    // without an access code stay selectable.
    if (code == QSAuthorizationSectionSharing || code == QSAuthorizationSectionReading) return std::nullopt;
    return indexPath;
}

void QSAuthorizationSettingsViewController::switchCellValueChanged(QSSwitchTableViewCell& cell, bool value)
{
    // The row is looked up from the cell at the moment of the change, because a reused cell may
    // have moved to another row since it was set up.
    auto indexPath = tableView()->indexPathForCell(cell);
    if (!indexPath || !_authorizationController) return;
    const int64_t code = authorizationSectionForSection(indexPath->section);
    const auto types = _typesForCode(code);
    if (indexPath->row >= int64_t(types.size())) return;
    const auto type = types[indexPath->row];
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // The completion holds this copy, which keeps the controller alive until the write is
    // answered. _write refers to it only weakly and can therefore still put the old status back.
    auto controller = _authorizationController;
    controller->setEnabled(value, type, code, true, [weakSelf, controller, type, code](const BSErrorRef& error) {
        auto self = std::static_pointer_cast<QSAuthorizationSettingsViewController>(weakSelf.lock());
        // If the settings were reloaded or the source was changed meanwhile, the table shows
        // another controller's data, so this result no longer applies to it.
        if (!error || !self || self->_authorizationController != controller) return;
        // The store kept the previous access: show it again and say so.
        for (const auto& visible : self->tableView()->visibleCells()) {
            // Only visible cells need correcting; the others read the state from the controller
            // when they are next set up.
            auto switchCell = std::dynamic_pointer_cast<QSSwitchTableViewCell>(visible);
            auto path = switchCell ? self->tableView()->indexPathForCell(*switchCell) : std::nullopt;
            if (!path || self->authorizationSectionForSection(path->section) != code) continue;
            const auto shown = self->_typesForCode(code);
            // Finds the row by its type and not by the old index, which may have shifted. _write
            // restored the status before calling this completion, so isTypeEnabled already gives
            // the previous access, unless a newer change replaced it.
            if (path->row < int64_t(shown.size()) && shown[path->row] == type)
                switchCell->setOn(controller->isTypeEnabled(type, code), true);
        }
        auto alert
            = TKAlertController::alertControllerWithTitle(QSSendaraLocalizedString("AUTHORIZATION_SAVE_FAILED_TITLE"),
                error->localizedDescription(), TKAlertControllerStyleAlert);
        alert->addAction(TKAlertAction::actionWithTitle(
            QSSendaraLocalizedString("AUTHORIZATION_SAVE_FAILED_OK"), TKAlertActionStyleDefault, nullptr));
        self->presentViewController(alert, true, nullptr);
    });
}

// --- QSSourceIngestSettingsViewController ---

QSSourceIngestSettingsViewController::QSSourceIngestSettingsViewController(std::shared_ptr<QSHealthStore> healthStore,
    std::shared_ptr<QSDataUnitController> dataUnitController, const QSSource& source)
    : QSAuthorizationSettingsViewController(std::move(healthStore), TKTableViewStyleGrouped)
    , _dataUnitController(std::move(dataUnitController))
{
    // Set after the base constructor so that the title and source are in place before viewDidLoad,
    // which dereferences source().
    setSource(source);
}

void QSSourceIngestSettingsViewController::viewDidLoad()
{
    // The base class builds the table from the stored records first. The query below adds the
    // types found in the source's data later, without holding up the first display.
    QSAuthorizationSettingsViewController::viewDidLoad();
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    auto query = std::make_shared<_QSSampleTypeQuery>(QSQuery::predicateForObjectsFromSource(*source()),
        [weakSelf](const std::shared_ptr<_QSSampleTypeQuery>&, const std::vector<QSSampleTypeRef>& types,
            const BSErrorRef& error) {
            // On an error the table stays as the base class built it.
            if (error) {
                QSSendaraLog().error("_QSSampleTypeQuery failed with error: %@", error->description());
                return;
            }
            // Copies the types, because `types` is a reference from the store's callback and the
            // block below runs later. The copy also turns sample types into the object types used
            // by the settings.
            std::vector<QSObjectTypeRef> captured(types.begin(), types.end());
            // The fields and the table belong to the main queue, while the store may answer on
            // another one.
            DQQueue::main()->async([weakSelf, captured] {
                auto self = std::static_pointer_cast<QSSourceIngestSettingsViewController>(weakSelf.lock());
                if (!self) return;
                // Both fields are set before the reload, which calls typesForSharing() again and
                // builds a new authorization controller.
                self->_capturedTypes = captured;
                self->_queryReturned = true;
                self->reloadAuthorizationSettings();
            });
        });
    healthStore()->executeQuery(query);
}

// --- QSDeviceIngestSettingsViewController ---

QSDeviceIngestSettingsViewController::QSDeviceIngestSettingsViewController(std::shared_ptr<QSHealthStore> healthStore,
    std::shared_ptr<QSDataUnitController> dataUnitController, QSDevice device)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _healthStore(std::move(healthStore))
    , _dataUnitController(std::move(dataUnitController))
    , _device(std::move(device))
{
    // Takes the first value present: name, then model, then manufacturer, else an empty title. A
    // device without a name but with the model "M1" is titled "M1".
    setTitle(_device.name().value_or(_device.model().value_or(_device.manufacturer().value_or(""))));
}

std::vector<std::pair<std::string, std::string>> QSDeviceIngestSettingsViewController::propertyRows() const
{
    std::vector<std::pair<std::string, std::string>> rows;
    // Holds pointers into `_device`, so no strings are copied for properties that are then left
    // out. The order here is the order of the rows.
    const std::pair<const char*, const std::optional<std::string>*> properties[] = {
        {"DEVICE_NAME", &_device.name()},
        {"DEVICE_MANUFACTURER", &_device.manufacturer()},
        {"DEVICE_MODEL", &_device.model()},
        {"DEVICE_HARDWARE_VERSION", &_device.hardwareVersion()},
        {"DEVICE_FIRMWARE_VERSION", &_device.firmwareVersion()},
        {"DEVICE_SOFTWARE_VERSION", &_device.softwareVersion()},
    };
    for (const auto& [key, value] : properties) {
        // The first star follows the pointer, the second opens the optional. Missing and empty
        // values give no row: a device with just a name and a model has two.
        if (*value && !(*value)->empty()) rows.emplace_back(QSSendaraLocalizedString(key), **value);
    }
    return rows;
}

int64_t QSDeviceIngestSettingsViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    // Counts the same list that cellForRowAtIndexPath indexes, so both must keep using
    // propertyRows().
    return int64_t(propertyRows().size());
}

TKTableViewCellRef QSDeviceIngestSettingsViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("QSDevicePropertyCell");
    if (!cell) {
        cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleValue1, "QSDevicePropertyCell");
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
    }
    const auto rows = propertyRows();
    // A row past the end leaves the cell's texts untouched instead of reading outside the list.
    if (indexPath.row < int64_t(rows.size())) {
        cell->textLabel()->setText(rows[indexPath.row].first);
        cell->detailTextLabel()->setText(rows[indexPath.row].second);
    }
    return cell;
}

std::optional<std::string> QSDeviceIngestSettingsViewController::titleForHeaderInSection(TKTableView&, int64_t)
{
    return QSSendaraLocalizedString("DEVICE_PROPERTIES_HEADER");
}
