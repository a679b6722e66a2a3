/*
 * Holds the answers of a demographics form and moves them between the health store, the form's
 * entry items and a medical ID. Stored values come in through mergeDemographicsInformation, and
 * edits come in through dataEntryItemDidUpdateValue, which passes them to setValueForKey. The set
 * of edited keys ties the two together: once a key is in it, a later merge leaves that field
 * alone. Saving compares height and weight with the values last read from the store, and takes the
 * birthday and both quantities from the medical ID data the caller passes in.
 */
#include "KZPallowFlowUserInfo.h"

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSTimeZone.h"
#include "KZProfileBundle.h"
#include "KZShellLog.h"
#include "QSAdditions.h"
#include "QSHealthStore.h"
#include "QSObjectType.h"
#include "QSPersonNameComponents.h"
#include "QSQuantitySample.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUnit.h"

#include <cmath>

namespace {

// Smallest difference in centimetres or kilograms that counts as a change. An untouched 180 cm
// differs from its original by 0 and is not saved again, while 181 differs by 1 and is.
constexpr double KZChangeThreshold = 1.1920928955078125e-7; // 2^-23

// Today reduced to a birthday on the Gregorian GMT calendar, as a date.
BSDate today()
{
    auto calendar = QSSimpleDataEntryDateItem::gregorianGMTCalendar();
    // Going through birthday components gives the same kind of date as a stored birthday, so the
    // two can be compared as days. The current moment stands in if the calendar can't build a
    // date.
    return calendar.dateFromComponents(qs_dateOfBirthDateComponentsWithDate(calendar, BSDate::now()))
        .value_or(BSDate::now());
}

// Gives an empty string for a missing or all-blank text. For two spaces, "Ann", a space and a
// newline, the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters remain.
std::string trimmed(const std::optional<std::string>& text)
{
    const std::string value = text.value_or("");
    const auto first = value.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t\n\r") - first + 1);
}

} // namespace

std::shared_ptr<KZPallowFlowUserInfo> KZPallowFlowUserInfo::pallowFlowUserInfoWithDemographicsInformation(
    const std::optional<QSDemographicsInformationWrapper>& information)
{
    auto info = std::make_shared<KZPallowFlowUserInfo>();
    info->mergeDemographicsInformation(information);
    return info;
}

// May run more than once, for instance when the store answers after the person has begun typing. A
// value missing from the new information leaves the field as it was instead of clearing it.
void KZPallowFlowUserInfo::mergeDemographicsInformation(
    const std::optional<QSDemographicsInformationWrapper>& information)
{
    if (!information) return;
    // An edited key wins over the store. The keys recorded as loaded tell a field filled from the
    // store from one nobody has answered.
    auto take = [this](const char* key, auto& field, const auto& value) {
        if (!value || _editedKeys.count(key)) return;
        field = value;
        _loadedKeys.insert(key);
    };
    take("firstName", firstName, information->firstName);
    take("lastName", lastName, information->lastName);
    take("dateOfBirthComponents", dateOfBirthComponents, information->dateOfBirthComponents);
    take("sex", sex, information->biologicalSex);
    // The originals are refreshed even when the field itself was edited, because they are the
    // baseline saveChangesToHealthStore compares with. 0 stands for no stored value, which is why
    // the fields below are filled only from a number above 0.
    originalHeightInCm
        = information->height ? information->height->doubleValueForUnit(QSUnit::unitFromString("cm")) : 0;
    originalWeightInKg
        = information->weight ? information->weight->doubleValueForUnit(QSUnit::unitFromString("kg")) : 0;
    if (originalHeightInCm > 0 && !_editedKeys.count("heightInCm")) heightInCm = originalHeightInCm;
    if (originalWeightInKg > 0 && !_editedKeys.count("weightInKg")) weightInKg = originalWeightInKg;
}

// Builds the entry item for a field number from 0 to 5 on first request and hands out the same
// object afterwards. The item is given the field's value at that moment and a later merge does not
// rebuild it, so merge before asking for items if stored values should show. An unknown number
// gives null and is not cached.
std::shared_ptr<QSSimpleDataEntryItem> KZPallowFlowUserInfo::_item(int64_t field)
{
    if (auto found = _dataEntryItems.find(field); found != _dataEntryItems.end()) return found->second;
    std::shared_ptr<QSSimpleDataEntryItem> item;
    switch (field) {
    case 0:
        item = std::make_shared<QSSimpleDataEntryPlainTextItem>(
            KZProfileLocalizedString("FIRST_NAME"), "firstName", firstName, 0);
        break;
    case 1:
        item = std::make_shared<QSSimpleDataEntryPlainTextItem>(
            KZProfileLocalizedString("LAST_NAME"), "lastName", lastName, 2);
        break;
    case 2: {
        auto calendar = QSSimpleDataEntryDateItem::gregorianGMTCalendar();
        const BSDate now = today();
        std::optional<BSDate> stored;
        if (dateOfBirthComponents) stored = calendar.dateFromComponents(*dateOfBirthComponents);
        // The item gets a proposal of 30 years ago and a range from 130 years ago to today. On 10
        // May 2024 that is 10 May 1994, within 10 May 1894 to 10 May 2024. The proposal is passed
        // apart from the stored date, so it does not count as an answer.
        const BSDate proposal = calendar.dateByAddingUnit(BSCalendarUnitYear, -30, now).value_or(now);
        const BSDate earliest = calendar.dateByAddingUnit(BSCalendarUnitYear, -130, now).value_or(now);
        item = std::make_shared<QSSimpleDataEntryDateItem>(KZProfileLocalizedString("DATE_OF_BIRTH"),
            "dateOfBirthComponents", stored, proposal, std::pair{earliest, now});
        break;
    }
    case 3:
        // The values and the titles are matched by position, so both lists must keep the same
        // length and order. Value 0 has the empty title and means no answer, which the save step
        // relies on.
        item = std::make_shared<QSSimpleDataEntryMultipleChoiceItem>(QSSendaraLocalizedString("BIOLOGICAL_SEX"), "sex",
            std::vector<int64_t>{0, 1, 2, 3},
            std::vector<std::string>{"", KZProfileLocalizedString("FEMALE"), KZProfileLocalizedString("MALE"),
                KZProfileLocalizedString("OTHER")},
            sex);
        break;
    case 4:
        item = std::make_shared<QSSimpleDataEntryHeightItem>(
            KZProfileLocalizedString("HEIGHT"), "heightInCm", heightInCm, std::nullopt);
        break;
    case 5:
        item = std::make_shared<QSSimpleDataEntryWeightItem>(
            KZProfileLocalizedString("WEIGHT"), "weightInKg", weightInKg, std::nullopt);
        break;
    default: return nullptr;
    }
    item->setPlaceholderType(0);
    // shared_from_this needs the object to be owned by a shared_ptr already, as it is when it
    // comes from the factory method above.
    item->setDelegate(shared_from_this());
    _dataEntryItems[field] = item;
    return item;
}

std::vector<std::shared_ptr<QSSimpleDataEntryItem>> KZPallowFlowUserInfo::defaultDataEntryItems()
{
    const bool givenFirst = QSPersonNameComponents::isGivenNameFirst();
    std::vector<std::shared_ptr<QSSimpleDataEntryItem>> items;
    // Only the two name fields swap places: the order is 0, 1, 2, 3, 4, 5 where the given name
    // comes first and 1, 0, 2, 3, 4, 5 elsewhere.
    for (int64_t field : {givenFirst ? 0 : 1, givenFirst ? 1 : 0, 2, 3, 4, 5}) items.push_back(_item(field));
    return items;
}

// Keys are the same strings the items were built with in _item. The key is marked as edited even
// if the new value clears the field, so a later merge can't bring the stored value back.
void KZPallowFlowUserInfo::setValueForKey(const std::string& key, const BSValue& value)
{
    _editedKeys.insert(key);
    if (key == "firstName") {
        firstName = value.asString();
    } else if (key == "lastName") {
        lastName = value.asString();
    } else if (key == "dateOfBirthComponents") {
        // A dictionary replaces the whole birthday, with month and day falling back to 1 when
        // absent. Anything else clears it.
        if (value.isDictionary()) {
            BSDateComponents components;
            components.setYear(value.get("year").asInt64().value_or(0));
            components.setMonth(value.get("month").asInt64().value_or(1));
            components.setDay(value.get("day").asInt64().value_or(1));
            dateOfBirthComponents = components;
        } else {
            dateOfBirthComponents.reset();
        }
    } else if (key == "sex") {
        sex = value.asInt64();
    } else if (key == "heightInCm") {
        heightInCm = value.asDouble();
    } else if (key == "weightInKg") {
        weightInKg = value.asDouble();
    }
}

void KZPallowFlowUserInfo::dataEntryItemDidUpdateValue(QSSimpleDataEntryItem& item)
{
    const BSValue values = item.formattedKeyAndValue();
    for (const auto& [key, value] : values.requireDictionary()) setValueForKey(key, value);
}

// Blank names count as missing. With both parts the formatter decides their order, with one part
// that part stands alone, and with neither the medical ID gets no name at all.
std::optional<std::string> KZPallowFlowUserInfo::_medicalIDName() const
{
    const std::string first = trimmed(qs_copyNonEmptyString(firstName));
    const std::string last = trimmed(qs_copyNonEmptyString(lastName));
    if (!first.empty() && !last.empty())
        return QSLocalizedStringFromPersonNameComponents({first, last}, QSPersonNameComponentsFormatterStyleMedium);
    if (!first.empty()) return first;
    if (!last.empty()) return last;
    return std::nullopt;
}

_QSMedicalIDData KZPallowFlowUserInfo::medicalIDRepresentation() const
{
    _QSMedicalIDData data;
    data.name = _medicalIDName();
    data.gregorianBirthday = dateOfBirthComponents;
    // A height or weight of 0 is left out, so the medical ID never carries an empty measurement.
    if (heightInCm && *heightInCm > 0) data.height = QSQuantity(QSUnit::unitFromString("cm"), *heightInCm);
    if (weightInKg && *weightInKg > 0) data.weight = QSQuantity(QSUnit::unitFromString("kg"), *weightInKg);
    return data;
}

// Starts up to five independent writes and does not wait for them. A failure is logged and does
// not stop or undo the others.
void KZPallowFlowUserInfo::saveChangesToHealthStore(
    const std::shared_ptr<QSHealthStore>& healthStore, const _QSMedicalIDData& medicalIDTemplate)
{
    if (!healthStore) return;
    const BSDate now = BSDate::now();
    // Only what the person set or the store had is written: an unanswered field never
    // overwrites a stored value.
    if (_shouldWrite("firstName") || _shouldWrite("lastName")) {
        // Blank parts are left out of the dictionary, so a first name without a last name is sent
        // as a single entry.
        BSValue names = BSValue::dictionary();
        if (const auto first = trimmed(firstName); !first.empty())
            names.set(kQSTellavoreFirstNameUserDefaultKey, BSValue(first));
        if (const auto last = trimmed(lastName); !last.empty())
            names.set(kQSTellavoreLastNameUserDefaultKey, BSValue(last));
        healthStore->setDefaultValue(names, kQSTellavoreNameUserDefaultKey, [](bool, const BSErrorRef& error) {
            if (error) QSLogTellavore().error("Failed to save first/last name in pallow: %@", error->description());
        });
    }
    if (medicalIDTemplate.gregorianBirthday) {
        healthStore->_setDateOfBirthComponents(medicalIDTemplate.gregorianBirthday, [](bool, const BSErrorRef& error) {
            if (error) QSLogTellavore().error("Failed to save date of birth in pallow: %@", error->description());
        });
    }
    // A 0 that merely came from the store is not written back, but a 0 the person chose is, since
    // that is how an earlier answer is withdrawn.
    if (_editedKeys.count("sex") || (sex && *sex != 0)) {
        healthStore->_setBiologicalSex(sex.value_or(0), [](bool, const BSErrorRef& error) {
            if (error) QSLogTellavore().error("Failed to save biological sex in pallow: %@", error->description());
        });
    }
    std::vector<QSObjectRef> samples;
    // Both conditions matter. If a stored 180 is cleared, the difference is 180, but a template
    // made by medicalIDRepresentation then has no height, so no sample is added.
    if (std::fabs(heightInCm.value_or(0) - originalHeightInCm) > KZChangeThreshold && medicalIDTemplate.height) {
        samples.push_back(QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeight), *medicalIDTemplate.height, now,
            now));
    }
    if (std::fabs(weightInKg.value_or(0) - originalWeightInKg) > KZChangeThreshold && medicalIDTemplate.weight) {
        samples.push_back(QSQuantitySample::quantitySampleWithType(
            QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass), *medicalIDTemplate.weight, now,
            now));
    }
    // Height and weight go in one call and share the same start and end time.
    if (!samples.empty()) {
        healthStore->saveObjects(samples, [](bool, const BSErrorRef& error) {
            if (error)
                QSLogTellavore().error("Failed to save height and weight samples in pallow: %@", error->description());
        });
    }
}
