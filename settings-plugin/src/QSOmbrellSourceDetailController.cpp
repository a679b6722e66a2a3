/*
 * Builds the screen with one source's access switches, and the page shown instead for an app that
 * is gone. The row that opened the access screen carries the source; from it specifiers() makes
 * one authorization controller, which the section builder, the titles and both switch callbacks
 * then share. Each switch row holds its own type and section as properties, so the callbacks need
 * nothing more than the row and that controller. A flip goes straight to the controller, and a
 * refused one ends in a reload of that row.
 */
#include "QSOmbrellSourceDetailController.h"

#include "BSBundle.h"
#include "QSApplicationRegistry.h"
#include "QSDataCategory.h"
#include "QSDataUnit.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSSource.h"
#include "QSSourceAuthorizationController.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"

std::string QSOmbrellLocalizedString(const std::string& key);

namespace {

// The callbacks must ask for these properties with the types they were stored with: int64_t for
// the section, QSObjectTypeRef for the type.
constexpr char QSAuthorizationSectionKey[] = "QSAuthorizationSection";
constexpr char QSObjectTypeKey[] = "QSObjectType";

// A translation's text is data, not a format: only its one "%@" takes the name.
std::string substituteName(const std::string& text, const std::string& name)
{
    const auto at = text.find("%@");
    if (at == std::string::npos) return text;
    // Skips the two characters of "%@" and does not scan the inserted name, so a "100%@" in a name
    // stays as written.
    return text.substr(0, at) + name + text.substr(at + 2);
}

// The type's display name: its data unit's, else its identifier.
std::string qs_localizedName(const QSObjectTypeRef& type)
{
    auto unit = QSDataUnitController::sharedInstance()->dataUnitForTypeUnifyingBloodPressureTypes(type);
    return unit ? unit->displayName() : type->identifier();
}

} // namespace

QSOmbrellSourceDetailController::QSOmbrellSourceDetailController()
    : _healthStore(std::make_shared<QSHealthStore>())
    , _dataCategoryController(QSDataCategoryController::sharedInstance())
{
}

std::vector<SGSpecifierRef> QSOmbrellSourceDetailController::specifiers()
{
    // An empty cache means not built yet; without a source nothing is cached, so a later call
    // tries again.
    if (!_specifiers.empty()) return _specifiers;
    const QSSource* source = specifier() ? specifier()->property<QSSource>("QSSource") : nullptr;
    if (!source) return _specifiers;
    // Has to exist before the sections are added, since they take their types and the name in
    // their titles from it.
    _sourceAuthorizationController = std::make_shared<QSSourceAuthorizationController>(
        _healthStore, *source, std::vector<QSObjectTypeRef>{}, std::vector<QSObjectTypeRef>{});
    std::optional<std::string> updateDescription;
    std::optional<std::string> shareDescription;
    // Devices have no bundle to read, so both reasons stay unset and their sections get no footer.
    if (source->_isApplication()) {
        if (auto location = QSApplicationBundleLocation(source->bundleIdentifier())) {
            updateDescription = QSApplicationBundleInfoString(*location, "QSHealthUpdateUsageDescription");
            shareDescription = QSApplicationBundleInfoString(*location, "QSHealthShareUsageDescription");
        }
    }
    std::vector<SGSpecifierRef> rows;
    // The reasons pair crosswise by name: the sharing section, where the app writes, takes the
    // update text, and the reading section takes the share text.
    _addSpecifiersInSection(QSAuthorizationSectionSharing, updateDescription, rows);
    _addSpecifiersInSection(QSAuthorizationSectionReading, shareDescription, rows);
    _specifiers = rows;
    return _specifiers;
}

void QSOmbrellSourceDetailController::_addSpecifiersInSection(
    int64_t section, const std::optional<std::string>& usageDescription, std::vector<SGSpecifierRef>& array)
{
    if (!_sourceAuthorizationController) return;
    const auto types = _sourceAuthorizationController->typesInSection(uint64_t(section));
    // Leaves before the group is made, so a section without types shows no bare title.
    if (types.empty()) return;
    auto group = SGSpecifier::groupSpecifierWithName(_titleForGroupInSection(section));
    array.push_back(group);
    // Needs the screen to be owned by a shared_ptr already; rows cannot be built for one on the
    // stack.
    auto self = std::static_pointer_cast<QSOmbrellSourceDetailController>(shared_from_this());
    for (const auto& type : types) {
        auto row = SGSpecifier::preferenceSpecifierNamed(qs_localizedName(type), self,
            &QSOmbrellSourceDetailController::_setTypeEnabled,
            &QSOmbrellSourceDetailController::_isTypeEnabledWithSpecifier, std::string(), SGSwitchCell, nullptr);
        auto unit = QSDataUnitController::sharedInstance()->dataUnitForTypeUnifyingBloodPressureTypes(type);
        if (unit && !unit->listIconImageName().empty()) {
            row->setProperty(unit->listIconImageName(), SGBundleIconPathKey);
            row->setupIconImageWithBundle(QSSendaraFrameworkBundle());
        }
        row->setProperty(section, QSAuthorizationSectionKey);
        row->setProperty(type, QSObjectTypeKey);
        array.push_back(row);
    }
    // The group is already in the array, but both refer to the same object, so the footer still
    // reaches it. With an explanation the section ends in an untitled group; without one it ends
    // at its last switch.
    if (auto explanation = QSAuthorizationExplanationText(usageDescription)) {
        group->setProperty(*explanation, SGFooterTextGroupKey);
        array.push_back(SGSpecifier::emptyGroupSpecifier());
    }
}

std::string QSOmbrellSourceDetailController::_titleForGroupInSection(int64_t section) const
{
    std::string key;
    if (section == QSAuthorizationSectionSharing)
        key = "ALLOW_%@_TO_UPDATE";
    else if (section == QSAuthorizationSectionReading)
        key = "SHARE_DATA_WITH_%@";
    else
        return std::string();
    auto bundle = QSSendaraFrameworkBundle();
    const std::string text
        = bundle ? bundle->stringForKey(key, QSSendaraLocalizableTable).value_or(std::string()) : std::string();
    if (text.empty()) return std::string();
    const std::string name
        = _sourceAuthorizationController ? _sourceAuthorizationController->source().name() : std::string();
    return substituteName(text, name);
}

void QSOmbrellSourceDetailController::_setTypeEnabled(const BSValue& value, const SGSpecifierRef& specifier)
{
    const auto* type = specifier->property<QSObjectTypeRef>(QSObjectTypeKey);
    const auto* section = specifier->property<int64_t>(QSAuthorizationSectionKey);
    if (!type || !section || !_sourceAuthorizationController) return;
    // Weak, so a write still under way keeps neither the screen nor the row alive.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    std::weak_ptr<SGSpecifier> weakRow = specifier;
    // A write the store refuses is undone by the controller; the switch then shows it again.
    _sourceAuthorizationController->setEnabled(
        value.boolValue(), *type, uint64_t(*section), true, [weakSelf, weakRow](const BSErrorRef& error) {
            auto self = std::static_pointer_cast<QSOmbrellSourceDetailController>(weakSelf.lock());
            auto row = weakRow.lock();
            if (error && self && row) self->reloadSpecifier(row);
        });
}

BSValue QSOmbrellSourceDetailController::_isTypeEnabledWithSpecifier(const SGSpecifierRef& specifier)
{
    const auto* type = specifier->property<QSObjectTypeRef>(QSObjectTypeKey);
    const auto* section = specifier->property<int64_t>(QSAuthorizationSectionKey);
    if (!type || !section || !_sourceAuthorizationController) return BSValue(false);
    return BSValue(_sourceAuthorizationController->isTypeEnabled(*type, uint64_t(*section)));
}

void QSOmbrellAppDeletedDetailController::viewDidLoad()
{
    SGViewController::viewDidLoad();
    view()->setBackgroundColor(TKColor::groupTableViewBackgroundColor());
    auto label = std::make_shared<TKLabel>();
    label->setFont(TKFont::systemFontOfSize(36.0));
    label->setTextColor(TKColor::colorWithWhite(0.5, 0.6));
    label->setNumberOfLines(0);
    // Set before the size is measured below, so long text wraps; a view 320 wide gives lines of at
    // most 220.
    label->setPreferredMaxLayoutWidth(view()->bounds().size.width - 100.0);
    label->setTextAlignment(TKTextAlignmentCenter);
    label->setText(QSOmbrellLocalizedString("APP_NOT_INSTALLED"));
    label->setFrame({{0, 0}, label->intrinsicContentSize()});
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(label);
    view()->addConstraint(TKLayoutConstraint::constraintWithItem(
        label, TKLayoutAttributeCenterX, TKLayoutRelationEqual, view(), TKLayoutAttributeCenterX, 1.0, 0));
    // In a view 500 high the middle is 250, and 0.8 of it puts the label's centre at 200.
    view()->addConstraint(TKLayoutConstraint::constraintWithItem(
        label, TKLayoutAttributeCenterY, TKLayoutRelationEqual, view(), TKLayoutAttributeCenterY, 0.8, 0));
}
