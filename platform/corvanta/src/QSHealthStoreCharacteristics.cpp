// Characteristics of QSHealthStore: one protected key-value row each, a property list value.
#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSCharacteristics.h"
#include "QSError.h"
#include "QSHealthStore.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"
#include "_QSAuthorizationChecks.h"
#include "_QSKeyValueRows.h"
#include "_QSWheelchairUseCharacteristicCache.h"

#include <atomic>

namespace {

// Every read and write below uses this domain together with the type identifier as the row's key.
// Changing the text would leave rows already stored under the old key unread.
constexpr char QSCharacteristicsDomain[] = "characteristics";

// The kind of the test fault hook for a characteristic's writer.
std::string setterForIdentifier(const std::string& identifier)
{
    if (identifier == QSCharacteristicTypeIdentifierDateOfBirth) return "_setDateOfBirthComponents";
    if (identifier == QSCharacteristicTypeIdentifierBiologicalSex) return "_setBiologicalSex";
    if (identifier == QSCharacteristicTypeIdentifierBloodType) return "_setBloodType";
    if (identifier == QSCharacteristicTypeIdentifierFitzpatrickSkinType) return "_setFitzpatrickSkinType";
    if (identifier == QSCharacteristicTypeIdentifierWheelchairUse) return "_setWheelchairUse";
    // An identifier without a case above is used as its own kind, so a new characteristic still
    // reaches the hook, but under its identifier and not a setter name.
    return identifier;
}

// Runs a synchronous write on a global queue and hands its result to the completion.
void writeAsync(const std::shared_ptr<QSHealthStore>& store, std::function<bool(QSHealthStore&, BSErrorRef*)> write,
    QSHealthStore::Completion completion)
{
    // The block owns a shared pointer to the store, so the store outlives the queued write even if
    // the caller drops its last reference. The completion runs on the global queue, not on the
    // caller's thread.
    DQQueue::global()->async([store, write = std::move(write), completion = std::move(completion)] {
        BSErrorRef error;
        const bool ok = write(*store, &error);
        // An empty completion is allowed: the write still happens and its result is dropped.
        if (completion) {
            completion(ok, ok ? nullptr : error);
        }
    });
}

std::optional<BSValue> readCharacteristic(
    QSStoreBackend& backend, const std::optional<std::string>& app, const char* identifier, BSErrorRef* error)
{
    // Filled from inside the read block, so it has to live outside it.
    std::optional<BSValue> value;
    // Errors are collected locally because the caller may pass a null error pointer, and the
    // return value below still depends on whether the read failed.
    BSErrorRef failure;
    (void)backend.read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            // Authorization is checked on the same connection and before the row is touched, so a
            // denied app gets an error and not an empty value.
            if (BSErrorRef denied = QSAuthorizationErrorForApplication(
                    connection, app, QSObjectType::dataTypeForIdentifier(identifier), false)) {
                *readError = denied;
                return false;
            }
            value
                = QSReadKeyValueRow(connection, "protected_key_value", QSCharacteristicsDomain, identifier, readError);
            // A missing row counts as a successful read with no value, so success is judged by the
            // error and not by the value.
            return !*readError;
        },
        &failure);
    // The assignment also happens on success, which clears any stale error the caller's variable
    // held.
    if (error) {
        *error = failure;
    }
    // An empty result means either a failure or no stored value. Callers tell them apart by the
    // error.
    return failure ? std::nullopt : value;
}

[[nodiscard]] bool writeCharacteristic(QSStoreBackend& backend, const std::optional<std::string>& app,
    const char* identifier, const std::optional<BSValue>& value, BSErrorRef* error)
{
    // The test hook is asked before the backend is used, so an injected failure returns with no
    // authorization check and no change to the row.
    BSErrorRef failure = _QSTestingConsumeQueryFailure(setterForIdentifier(identifier), QSQueryFailurePhaseResults);
    if (failure) {
        if (error) {
            *error = failure;
        }
        return false;
    }
    const bool ok = backend.writeAndWait(
        [&](JMDatabaseConnection& connection, BSErrorRef* writeError) {
            // The final argument is true here and false in the read path, so writing is authorized
            // separately from reading.
            if (BSErrorRef denied = QSAuthorizationErrorForApplication(
                    connection, app, QSObjectType::dataTypeForIdentifier(identifier), true)) {
                *writeError = denied;
                return false;
            }
            return QSWriteKeyValueRow(
                connection, "protected_key_value", QSCharacteristicsDomain, identifier, value, writeError);
        },
        &failure);
    if (error) {
        *error = failure;
    }
    return ok;
}

// Turns a missing row into code 0, the same number that writeCode treats as not set. A failed read
// gives 0 as well, so a caller that cares must look at the error.
int64_t readCode(
    QSStoreBackend& backend, const std::optional<std::string>& app, const char* identifier, BSErrorRef* error)
{
    auto value = readCharacteristic(backend, app, identifier, error);
    return value ? value->int64Value() : 0;
}

[[nodiscard]] bool writeCode(QSStoreBackend& backend, const std::optional<std::string>& app, const char* identifier,
    int64_t value, int64_t maximum, BSErrorRef* error)
{
    // Both ends of the range are accepted. For example, -1 is refused with an invalid argument
    // error, while 0 passes and clears the characteristic. The check comes before the write, so a
    // refused value neither reaches the database nor consumes a test failure.
    if (value < 0 || value > maximum) {
        if (error) {
            *error = qs_error(QSErrorCodeInvalidArgument, std::to_string(value) + " is not a value of " + identifier);
        }
        return false;
    }
    // 0 means not set: the row goes.
    return writeCharacteristic(
        backend, app, identifier, value == 0 ? std::nullopt : std::optional(BSValue(value)), error);
}

} // namespace

std::optional<BSDateComponents> QSHealthStore::dateOfBirthComponentsWithError(BSErrorRef* error) const
{
    auto value
        = readCharacteristic(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierDateOfBirth, error);
    // A value that is not a dictionary is treated like a missing one: the result is empty and no
    // error is set for it.
    if (!value || !value->isDictionary()) {
        return std::nullopt;
    }
    BSDateComponents components;
    for (const auto& [key, unit] :
        {std::pair{"year", BSCalendarUnitYear}, {"month", BSCalendarUnitMonth}, {"day", BSCalendarUnitDay}}) {
        const auto part = value->get(key).asInt64();
        // A date is returned whole or not at all. With a year and a month stored but no day, the
        // result is empty and not a partial date.
        if (!part) {
            return std::nullopt;
        }
        components.setValue(*part, unit);
    }
    return components;
}

int64_t QSHealthStore::biologicalSexWithError(BSErrorRef* error) const
{
    return readCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierBiologicalSex, error);
}

int64_t QSHealthStore::bloodTypeWithError(BSErrorRef* error) const
{
    return readCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierBloodType, error);
}

int64_t QSHealthStore::fitzpatrickSkinTypeWithError(BSErrorRef* error) const
{
    return readCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierFitzpatrickSkinType, error);
}

namespace {

// The last wheelchair-use answer of any store of the process, for wording that has no store at hand.
std::atomic<bool> lastKnownWheelchairUser{false};

} // namespace

int64_t QSHealthStore::wheelchairUseWithError(BSErrorRef* error) const
{
    // A local error lets the method notice a failed read even when the caller passes null.
    BSErrorRef readError;
    const int64_t value
        = readCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierWheelchairUse, &readError);
    // A failed read also returns 0, so without this test a denied or broken read would overwrite
    // the last known answer.
    if (!readError) {
        lastKnownWheelchairUser = value == QSWheelchairUseYes;
    }
    if (error) {
        *error = readError;
    }
    return value;
}

std::string QSHealthStore::localizationStringAdditionForWheelchairUser()
{
    // Uses the remembered answer without a database read, so it can't fail, but it reflects
    // whichever store answered last.
    return localizationStringSuffixForWheelchairUser(lastKnownWheelchairUser);
}

std::string QSHealthStore::localizationStringSuffixForWheelchairUser(bool isWheelchairUser)
{
    return isWheelchairUser ? "_WHEELCHAIR" : "";
}

bool QSHealthStore::_setDateOfBirthComponents(const std::optional<BSDateComponents>& components, BSErrorRef* error)
{
    // Stays empty when no components are given, and writing an empty value removes the row, just
    // as code 0 does in writeCode.
    std::optional<BSValue> value;
    if (components) {
        const int64_t year = components->year();
        const int64_t month = components->month();
        const int64_t day = components->day();
        // The year is only required to be set, while month and day must also lie in range: month
        // 13 or day 32 is refused before anything is written.
        if (year == BSDateComponentUndefined || month < 1 || month > 12 || day < 1 || day > 31) {
            if (error) {
                *error = qs_error(QSErrorCodeInvalidArgument, "a date of birth needs a year, a month and a day");
            }
            return false;
        }
        // These keys must match the ones dateOfBirthComponentsWithError looks up, or the stored
        // date reads back as empty.
        value = BSValue::dictionary({{"year", BSValue(year)}, {"month", BSValue(month)}, {"day", BSValue(day)}});
    }
    return writeCharacteristic(
        *_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierDateOfBirth, value, error);
}

bool QSHealthStore::_setBiologicalSex(int64_t value, BSErrorRef* error)
{
    // The last enumerator serves as the inclusive upper limit, here and in the other code setters.
    // A value added after it would be refused until the limit is changed too.
    return writeCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierBiologicalSex, value,
        QSBiologicalSexOther, error);
}

bool QSHealthStore::_setBloodType(int64_t value, BSErrorRef* error)
{
    return writeCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierBloodType, value,
        QSBloodTypeONegative, error);
}

bool QSHealthStore::_setFitzpatrickSkinType(int64_t value, BSErrorRef* error)
{
    return writeCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierFitzpatrickSkinType, value,
        QSFitzpatrickSkinTypeVI, error);
}

bool QSHealthStore::_setWheelchairUse(int64_t value, BSErrorRef* error)
{
    if (!writeCode(*_storeBackend, _appBundleIdentifier, QSCharacteristicTypeIdentifierWheelchairUse, value,
            QSWheelchairUseYes, error)) {
        return false;
    }
    // The remembered answer changes only after the write succeeded and before the notification is
    // posted, so an observer that asks for the localization addition gets the new wording.
    lastKnownWheelchairUser = value == QSWheelchairUseYes;
    // Posted after every successful write, even one that stores the same value again. With the
    // asynchronous overload, this runs on the global queue before the completion.
    BSNotificationCenter::defaultCenter().post(_QSWheelchairUseCharacteristicDidChangeNotification);
    return true;
}

void QSHealthStore::_setDateOfBirthComponents(const std::optional<BSDateComponents>& components, Completion completion)
{
    // The store must already be owned by a shared pointer, since shared_from_this has nothing to
    // share otherwise. The lambda copies the components, and passing an error pointer selects the
    // synchronous overload, so validation errors also arrive through the completion.
    writeAsync(
        shared_from_this(),
        [components](
            QSHealthStore& store, BSErrorRef* error) { return store._setDateOfBirthComponents(components, error); },
        std::move(completion));
}

void QSHealthStore::_setBiologicalSex(int64_t value, Completion completion)
{
    writeAsync(
        shared_from_this(),
        [value](QSHealthStore& store, BSErrorRef* error) { return store._setBiologicalSex(value, error); },
        std::move(completion));
}

void QSHealthStore::_setBloodType(int64_t value, Completion completion)
{
    writeAsync(
        shared_from_this(),
        [value](QSHealthStore& store, BSErrorRef* error) { return store._setBloodType(value, error); },
        std::move(completion));
}

void QSHealthStore::_setFitzpatrickSkinType(int64_t value, Completion completion)
{
    writeAsync(
        shared_from_this(),
        [value](QSHealthStore& store, BSErrorRef* error) { return store._setFitzpatrickSkinType(value, error); },
        std::move(completion));
}

void QSHealthStore::_setWheelchairUse(int64_t value, Completion completion)
{
    // Going through the synchronous setter keeps the remembered answer and the notification in
    // step for both overloads.
    writeAsync(
        shared_from_this(),
        [value](QSHealthStore& store, BSErrorRef* error) { return store._setWheelchairUse(value, error); },
        std::move(completion));
}
