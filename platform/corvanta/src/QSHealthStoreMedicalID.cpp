// The Medical ID of QSHealthStore: one property list file in the profile, replaced atomically.
#include "BSFileManager.h"
#include "BSOutsideText.h"
#include "DQQueue.h"
#include "JMHealthProfile.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSStoreBackend.h"

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace {

// One writer at a time per process; the rename keeps readers of other processes safe.
std::mutex& medicalIDMutex()
{
    // Built on the first call; C++ makes that first initialisation thread-safe, so tasks on
    // different queue threads share one mutex.
    static std::mutex mutex;
    return mutex;
}

// An absent text becomes a null value, which _propertyList then leaves out of the dictionary.
BSValue optionalString(const std::optional<std::string>& value) { return value ? BSValue(*value) : BSValue(); }

// The archive is a few kilobytes; its texts are cut to what the Medical ID screens show.
constexpr uint64_t QSMaximumMedicalIDArchiveBytes = 1024 * 1024;
// These limits count bytes, not characters, and are applied only when an archive is read;
// _propertyList writes texts at full length.
constexpr size_t QSMaximumMedicalIDNameBytes = 256;
constexpr size_t QSMaximumMedicalIDTextBytes = 4096;
constexpr size_t QSMaximumEmergencyContacts = 32;

// Gives nullopt when there is no text under the key, so a field that was never filled in stays
// distinct from an empty one.
std::optional<std::string> stringAt(
    const BSValue& dictionary, std::string_view key, size_t maximumBytes = QSMaximumMedicalIDTextBytes)
{
    auto text = dictionary.get(key).asString();
    return text ? std::optional(BSUTF8Prefix(*text, maximumBytes)) : std::nullopt;
}

// Unlike stringAt, a missing text becomes an empty string here. It serves all three contact
// fields, so phone numbers and relationships are also cut at 256 bytes.
std::string nameAt(const BSValue& dictionary, std::string_view key)
{
    return BSUTF8Prefix(dictionary.get(key).asString().value_or(""), QSMaximumMedicalIDNameBytes);
}

// The number is stored beside the unit it is counted in, so quantityAt can rebuild the quantity
// without assuming a fixed unit.
BSValue quantityValue(const std::optional<QSQuantity>& quantity)
{
    if (!quantity) {
        return BSValue();
    }
    return BSValue::dictionary(
        {{"value", BSValue(quantity->_rawValue())}, {"unit", BSValue(quantity->unit().unitString())}});
}

std::optional<QSQuantity> quantityAt(const BSValue& dictionary, std::string_view key)
{
    const BSValue& value = dictionary.get(key);
    const auto amount = value.get("value").asDouble();
    const auto unit = value.get("unit").asString();
    // A number without a unit, or a unit without a number, means nothing, so half a pair reads as
    // no quantity.
    if (!amount || !unit) {
        return std::nullopt;
    }
    return QSQuantity(QSUnit::unitFromString(*unit), *amount);
}

} // namespace

// The keys written here must match those read in _fromPropertyList; renaming one on one side only
// loses that field for archives already stored.
BSValue _QSMedicalIDData::_propertyList() const
{
    BSValue list = BSValue::dictionary();
    // Property lists have no null, so an unset field is expressed by leaving its key out.
    auto set = [&](const char* key, BSValue value) {
        if (!value.isNull()) {
            list.set(key, std::move(value));
        }
    };
    set("name", optionalString(name));
    // The birthday is kept as three plain numbers instead of a date, so it names a calendar day
    // and does not shift with the time zone.
    if (gregorianBirthday) {
        set("gregorianBirthday",
            BSValue::dictionary({{"year", BSValue(gregorianBirthday->year())},
                {"month", BSValue(gregorianBirthday->month())}, {"day", BSValue(gregorianBirthday->day())}}));
    }
    set("height", quantityValue(height));
    set("weight", quantityValue(weight));
    set("bloodType", BSValue(bloodType));
    // Written only when answered: a missing key means no answer, while false is a stored refusal.
    if (isOrganDonor) {
        set("isOrganDonor", BSValue(*isOrganDonor));
    }
    set("medicalConditions", optionalString(medicalConditions));
    set("medicalNotes", optionalString(medicalNotes));
    set("allergyInfo", optionalString(allergyInfo));
    set("medicationInfo", optionalString(medicationInfo));
    // The array is written even when there are no contacts, since an empty array is not null.
    BSValue contacts = BSValue::array();
    for (const auto& contact : emergencyContacts) {
        contacts.arrayPointer()->push_back(BSValue::dictionary({{"name", BSValue(contact.name)},
            {"phoneNumber", BSValue(contact.phoneNumber)}, {"relationship", BSValue(contact.relationship)}}));
    }
    set("emergencyContacts", std::move(contacts));
    set("shareDuringEmergency", BSValue(shareDuringEmergency));
    if (dateSaved) {
        set("dateSaved", BSValue(*dateSaved));
    }
    return list;
}

// Only a value that is not a dictionary is refused. Missing fields fall back one by one, so an
// archive lacking some keys still loads.
std::optional<_QSMedicalIDData> _QSMedicalIDData::_fromPropertyList(const BSValue& value)
{
    if (!value.isDictionary()) {
        return std::nullopt;
    }
    _QSMedicalIDData data;
    data.name = stringAt(value, "name", QSMaximumMedicalIDNameBytes);
    const BSValue& birthday = value.get("gregorianBirthday");
    // A missing year, month or day becomes undefined instead of 0, so a partial birthday survives.
    // Without a dictionary the birthday stays unset.
    if (birthday.isDictionary()) {
        BSDateComponents components;
        components.setYear(birthday.get("year").int64Value(BSDateComponentUndefined));
        components.setMonth(birthday.get("month").int64Value(BSDateComponentUndefined));
        components.setDay(birthday.get("day").int64Value(BSDateComponentUndefined));
        data.gregorianBirthday = components;
    }
    data.height = quantityAt(value, "height");
    data.weight = quantityAt(value, "weight");
    data.bloodType = value.get("bloodType").int64Value(0);
    data.isOrganDonor = value.get("isOrganDonor").asBool();
    data.medicalConditions = stringAt(value, "medicalConditions");
    data.medicalNotes = stringAt(value, "medicalNotes");
    data.allergyInfo = stringAt(value, "allergyInfo");
    data.medicationInfo = stringAt(value, "medicationInfo");
    // Without an array under this key the contact list simply stays empty.
    if (const auto* contacts = value.get("emergencyContacts").arrayPointer()) {
        for (const auto& contact : *contacts) {
            // Tested before adding, so exactly 32 contacts are kept and the 33rd ends the loop.
            if (data.emergencyContacts.size() == QSMaximumEmergencyContacts) {
                break;
            }
            data.emergencyContacts.push_back(
                {nameAt(contact, "name"), nameAt(contact, "phoneNumber"), nameAt(contact, "relationship")});
        }
    }
    // An archive without this key counts as sharing; only a stored false turns it off.
    data.shareDuringEmergency = value.get("shareDuringEmergency").boolValue(true);
    data.dateSaved = value.get("dateSaved").asDate();
    return data;
}

namespace {

// The file lies in the backend's own directory, so stores in different directories have separate
// Medical IDs.
std::filesystem::path archivePath(const QSStoreBackend& backend)
{
    return std::filesystem::path(backend.directory()) / JMMedicalIDArchiveFileName;
}

// nullopt without error: no Medical ID stored.
std::optional<_QSMedicalIDData> readArchive(const QSStoreBackend& backend, BSErrorRef* error)
{
    const auto path = archivePath(backend);
    BSErrorRef readError;
    const auto contents
        = BSFileManager::defaultManager().contentsOfRegularFile(path, QSMaximumMedicalIDArchiveBytes, &readError);
    if (!contents) {
        // A missing file is the normal state before the first save, so *error stays unset. Callers
        // must look at *error to tell this from a failed read, as both return nullopt.
        if (readError->code() != ENOENT) {
            *error = qs_error(QSErrorCodeDatabaseInaccessible, "the Medical ID cannot be read", readError);
        }
        return std::nullopt;
    }
    BSErrorRef decodeError;
    auto value = BSValue::fromPropertyList(*contents, &decodeError);
    // Bytes that do not parse and a parsed value that is not a dictionary both leave data empty
    // and are reported as damage.
    auto data = value ? _QSMedicalIDData::_fromPropertyList(*value) : std::nullopt;
    if (!data) {
        *error = qs_error(QSErrorCodeDatabaseError, "the Medical ID archive is damaged", decodeError);
    }
    return data;
}

// Callers hold medicalIDMutex. The data comes by value, so stamping the date leaves the caller's
// copy alone.
[[nodiscard]] bool writeArchive(const QSStoreBackend& backend, _QSMedicalIDData data, BSErrorRef* error)
{
    // Replaces whatever date the data carried, so dateSaved tells when the archive was written.
    data.dateSaved = BSDate::now();
    auto bytes = data._propertyList().toPropertyList(BSPropertyListBinaryFormat, error);
    if (!bytes) {
        return false;
    }
    std::shared_ptr<const BSError> writeError;
    // Mode 0600 lets only the file's owner read and write it.
    if (!BSFileManager::defaultManager().writeAtomically(
            archivePath(backend), std::span<const uint8_t>(*bytes), 0600, &writeError)) {
        *error = qs_error(QSErrorCodeDatabaseInaccessible, "the Medical ID cannot be written", writeError);
        return false;
    }
    return true;
}

void finish(const QSHealthStore::Completion& completion, const BSErrorRef& error)
{
    // Success is derived from the error alone, so a task body that fails must set its error or the
    // completion reports success.
    if (completion) {
        completion(!error, error);
    }
}

// Runs `body` on a global queue under the Medical ID lock, unless the store is an app's or
// cannot be opened; then the completion.
void runMedicalIDTask(const std::shared_ptr<QSStoreBackend>& backend, bool scoped,
    std::function<void(BSErrorRef*)> body, QSHealthStore::Completion completion)
{
    // The block holds the backend itself, not the store object, so it can still run after the
    // store is gone.
    DQQueue::global()->async([backend, scoped, body = std::move(body), completion = std::move(completion)] {
        BSErrorRef error = scoped ? qs_error(QSErrorCodeAuthorizationDenied, "the Medical ID is not open to apps")
                                  : backend->openError();
        if (!error) {
            // The lock ends with this block, before finish, so a slow completion does not hold up
            // other Medical ID tasks.
            std::lock_guard lock(medicalIDMutex());
            body(&error);
        }
        finish(completion, error);
    });
}

} // namespace

// Follows the same steps as runMedicalIDTask but also hands over data. No data and no error
// together mean that no Medical ID is stored.
void QSHealthStore::fetchMedicalIDDataWithCompletion(
    std::function<void(const std::optional<_QSMedicalIDData>& data, const BSErrorRef& error)> completion)
{
    auto backend = _storeBackend;
    const bool scoped = _appBundleIdentifier.has_value();
    DQQueue::global()->async([backend, scoped, completion = std::move(completion)] {
        BSErrorRef error = scoped ? qs_error(QSErrorCodeAuthorizationDenied, "the Medical ID is not open to apps")
                                  : backend->openError();
        std::optional<_QSMedicalIDData> data;
        if (!error) {
            std::lock_guard lock(medicalIDMutex());
            data = readArchive(*backend, &error);
        }
        if (completion) {
            completion(error ? std::nullopt : data, error);
        }
    });
}

// Stores a blank Medical ID only where none exists; an existing one is left as it is and counts as
// success. A damaged or unreadable archive gives an error and is not overwritten.
void QSHealthStore::createMedicalIDData(Completion completion)
{
    auto backend = _storeBackend;
    runMedicalIDTask(
        backend, _appBundleIdentifier.has_value(),
        [backend](BSErrorRef* error) {
            // The check and the write run under one lock, so no other task of this process can
            // save a Medical ID between them.
            auto existing = readArchive(*backend, error);
            if (!existing && !*error) {
                (void)writeArchive(*backend, _QSMedicalIDData(), error);
            }
        },
        std::move(completion));
}

// Replaces the whole archive without reading it first: fields unset in data are gone afterwards,
// and nothing is merged.
void QSHealthStore::updateMedicalIDData(const _QSMedicalIDData& data, Completion completion)
{
    auto backend = _storeBackend;
    runMedicalIDTask(
        backend, _appBundleIdentifier.has_value(),
        [backend, data](BSErrorRef* error) { (void)writeArchive(*backend, data, error); }, std::move(completion));
}

void QSHealthStore::deleteMedicalIDData(Completion completion)
{
    auto backend = _storeBackend;
    runMedicalIDTask(
        backend, _appBundleIdentifier.has_value(),
        [backend](BSErrorRef* error) {
            std::error_code code;
            // Removing a file that does not exist sets no error code, so deleting an absent
            // Medical ID succeeds.
            std::filesystem::remove(archivePath(*backend), code);
            if (code) {
                *error
                    = qs_error(QSErrorCodeDatabaseInaccessible, "the Medical ID cannot be deleted: " + code.message());
            }
        },
        std::move(completion));
}
