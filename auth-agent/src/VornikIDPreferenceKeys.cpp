/*
 * Defines which meta information keys may be set and turns command words into record keys, dates
 * and typed values. One base set of keys feeds both the client check and the larger server set.
 * The word parsers accept ASCII only and return nullopt for input they refuse;
 * createValueFromArguments also moves the caller's index past the words it used. The key sets for
 * lookup and the alias table are built once, on first use, and then only read.
 */
#include "VornikIDPreferenceKeys.h"

#include "BSNoDestructor.h"
#include "VornikIDAuthd.h"
#include "VornikIDAuthenticationDB.h"
#include "VornikIDAuthenticationKeys.h"
#include "VornikIDRecordKeys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

bool isASCII(const char* text)
{
    // Read as unsigned char, because a signed char would make bytes from 0x80 up negative and the
    // test below would miss them. The text must not be null; an empty one passes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x80) {
            return false;
        }
    }
    return true;
}

bool equalsIgnoringCase(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

using AliasTable = std::vector<std::pair<const char*, const char*>>;

// Pairs of accepted name and record key. Most keys are listed under a short name and under their
// constant's name. The search takes the first match and ignores case, so a new name must not
// differ from an existing one by case alone.
const AliasTable& aliasTable()
{
    static const BSNoDestructor<AliasTable> table(AliasTable{
        {"dsID", kVornikIDAccountDSIDKey},
        {"kVornikIDAccountDSIDKey", kVornikIDAccountDSIDKey},
        {"hashedPasswordRef", kVornikIDAccountHashedPasswordKeychainReferenceKey},
        {"kVornikIDAccountHashedPasswordKeychainReferenceKey", kVornikIDAccountHashedPasswordKeychainReferenceKey},
        {"firstName", kVornikIDAccountFirstNameKey},
        {"kVornikIDAccountFirstNameKey", kVornikIDAccountFirstNameKey},
        {"lastName", kVornikIDAccountLastNameKey},
        {"kVornikIDAccountLastNameKey", kVornikIDAccountLastNameKey},
        {"email", kVornikIDAccountPrimaryEmailKey},
        {"kVornikIDAccountPrimaryEmailKey", kVornikIDAccountPrimaryEmailKey},
        {"kVornikIDAccountCreationDateKey", kVornikIDAccountCreationDateKey},
        {"csrToken", kVornikIDAccountCertificateTokenKey},
        {"kVornikIDAccountCertificateTokenKey", kVornikIDAccountCertificateTokenKey},
        {"dirty", kVornikIDDirtyKey},
        {"kVornikIDDirtyKey", kVornikIDDirtyKey},
        {"serverurl", kVornikIDDBServerURLKey},
        {"kVornikIDDBServerURLKey", kVornikIDDBServerURLKey},
        {"nextfetch", kVornikIDAccountCertificateNextCertificateFetchDateKey},
        {"kVornikIDAccountCertificateNextCertificateFetchDateKey",
            kVornikIDAccountCertificateNextCertificateFetchDateKey},
        {"fetchDelta", kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey},
        {"kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey",
            kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey},
        {"modificationDate", kVornikIDAccountModificationDateKey},
        {"kVornikIDAccountModificationDateKey", kVornikIDAccountModificationDateKey},
        {"creationDate", kVornikIDAccountCreationDateKey},
        {"kVornikIDAccountCreationDateKey", kVornikIDAccountCreationDateKey},
        {"validationDate", kVornikIDAccountLastValidationDateKey},
        {"kVornikIDAccountLastValidationDateKey", kVornikIDAccountLastValidationDateKey},
        {"certificateRef", kVornikIDCertificateCertificatePersistentReferenceKey},
        {"kVornikIDCertificateCertificatePersistentReferenceKey",
            kVornikIDCertificateCertificatePersistentReferenceKey},
        {"privateKeyRef", kVornikIDCertificatePrivateKeyPersistentReferenceKey},
        {"kVornikIDCertificatePrivateKeyPersistentReferenceKey", kVornikIDCertificatePrivateKeyPersistentReferenceKey},
        {"certificatestatus", kVornikIDCertificateStatusKey},
        {"kVornikIDCertificateStatusKey", kVornikIDCertificateStatusKey},
        {"certificateexpiration", kVornikIDCertificateExpirationDateKey},
        {"kVornikIDCertificateExpirationDateKey", kVornikIDCertificateExpirationDateKey},
        {"serialnumber", kVornikIDCertificateSerialNumberKey},
        {"kVornikIDCertificateSerialNumberKey", kVornikIDCertificateSerialNumberKey},
        {"certificaterenewal", kVornikIDCertificateNextRenewalAttemptDateKey},
        {"kVornikIDCertificateNextRenewalAttemptDateKey", kVornikIDCertificateNextRenewalAttemptDateKey},
        {"certificatevalidation", kVornikIDCertificateLastSuccessfulValidationDateKey},
        {"kVornikIDCertificateLastSuccessfulValidationDateKey", kVornikIDCertificateLastSuccessfulValidationDateKey},
    });
    return *table;
}

// nullopt means the text was refused, which callers can tell apart from a null BSValue.
std::optional<BSValue> asciiString(const char* text)
{
    if (!text || !isASCII(text)) {
        return std::nullopt;
    }
    return BSValue(text);
}

} // namespace

// A key added here becomes writable for clients and settable for the server, since both lookups
// start from this set.
std::set<std::string> copyMetaInfoKeys()
{
    return {
        kVornikIDMetaInfoLastConnectAttemptKey,
        kVornikIDMetaInfoLastSuccessfulConnectKey,
        kVornikIDMetaInfoAccountPresumedValidIntervalKey,
        kVornikIDMetaInfoAccountValidationIntervalKey,
        kVornikIDMetaInfoCertificateValidationIntervalKey,
        kVornikIDMetaInfoCertificateRenewalIntervalKey,
        kVornikIDMetaInfoCertificateValidationAssumedOKIntervalKey,
        VornikIDMetaInfoValidationRecordRenewalAttemptInterval,
        kVornikIDMetaInfoDefaultRelaunchIntervalKey,
        kVornikIDMetaInfoUserUUIDKey,
        VornikIDMetaSendServerMetaInformationItems,
        VornikIDMetaSendServerAccountInformationItems,
    };
}

const std::set<std::string>& copyServerSettableMetaInfoKeys()
{
    static const BSNoDestructor<std::set<std::string>> keys([] {
        // Starts from a fresh copy, so the names inserted below do not reach the client check,
        // which builds its own set from copyMetaInfoKeys.
        std::set<std::string> all = copyMetaInfoKeys();
        all.insert({kVornikIDMetaInfoPreExpirationIntervalKey, VornikIDMetaDefaultCertificateRequestedLifetime,
            kVornikIDMetaInfoAccountRequiresUserActionKey, VornikIDAddVornikIDCount, VornikIDForgetVornikIDCount,
            VornikIDGetMyInfoCount, VornikIDFindCount, VornikIDFindCachedCount, VornikIDMetaConnectionAttemptCount,
            VornikIDMetaSuccessfulConnectionCount, VornikIDMetaUnsuccessfulConnectionCount,
            VornikIDXMLAuthenticateCount, VornikIDXMLSessionReusedCount, VornikIDXMLFindPersonCount,
            VornikIDXMLGetMyInfoCount, VornikIDXMLSendCSRCount, VornikIDXMLCompleteCertCount, VornikIDXMLFetchCertCount,
            VornikIDXMLRevokeCertCount, VornikIDXMLDisconnectCount});
        return all;
    }());
    return *keys;
}

bool VornikIDIsClientWritablePreferenceKey(const std::string& key)
{
    // The lookup is exact and case-sensitive, unlike the one for aliases.
    static const BSNoDestructor<std::set<std::string>> keys(copyMetaInfoKeys());
    return keys->count(key) > 0;
}

// Moves both dates back to the reference date itself (offset 0) in a single write.
void resetCertificateFetchDates(const std::optional<std::string>& accountName)
{
    const BSDate referenceDate = BSDate::dateWithTimeIntervalSinceReferenceDate(0);
    __VornikIDDBSetAccountValues(accountName,
        BSValue::dictionary({{kVornikIDAccountCertificateNextCertificateFetchDateKey, referenceDate},
            {kVornikIDAccountCSRGenerationDateKey, referenceDate}}),
        false);
    // Comes after the write, so that a checker that runs at once reads the new dates.
    wakeAccountChecker();
}

double randomDoubleInRange(double minimum, double maximum)
{
    // random() gives 0 ... 2^31 - 1, so the fraction stays below 1.
    const double fraction = double(::random()) / 2147483648.0;
    // With 60 and 100, a fraction of 0.25 gives 70. Equal bounds give that bound.
    return minimum + fraction * (maximum - minimum);
}

// "EMAIL" gives kVornikIDAccountPrimaryEmailKey. A name that is not in the table comes back as
// typed, so a result does not prove that the key is known; nullopt is returned only for null or
// non-ASCII text.
std::optional<std::string> copyRecordKeyForAlias(const char* text)
{
    if (!text || !isASCII(text)) {
        return std::nullopt;
    }
    for (const auto& [alias, key] : aliasTable()) {
        if (equalsIgnoringCase(alias, text)) {
            return std::string(key);
        }
    }
    return std::string(text);
}

// Accepts "now" in any case, or year/month/day hour:minute read as UTC, such as "2024/3/5 7:30".
std::optional<BSDate> createDateFromArgument(const char* text)
{
    if (!text || !isASCII(text)) {
        return std::nullopt;
    }
    if (equalsIgnoringCase(text, "now")) {
        return BSDate::now();
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, consumed = 0;
    // %n stores how many characters were read but does not count as a conversion, so a full match
    // returns 5. The loop below then allows only white space after the minute: "2024/3/5 7:30:15"
    // leaves ":15" and is refused.
    if (std::sscanf(text, "%d/%d/%d %d:%d%n", &year, &month, &day, &hour, &minute, &consumed) != 5) {
        return std::nullopt;
    }
    for (const char* rest = text + consumed; *rest; ++rest) {
        if (!std::isspace(static_cast<unsigned char>(*rest))) {
            return std::nullopt;
        }
    }
    // Out-of-range fields would silently roll over into the next month or year.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return std::nullopt;
    }
    std::tm fields{};
    // struct tm counts years from 1900 and months from 0, so 2024/3 is stored as 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // timegm writes the normalised date back into fields. 2023/2/30 becomes 2 March, so tm_mday is
    // 2 instead of 30. Comparing the day is enough, because the range check above has already
    // limited every field.
    const time_t seconds = ::timegm(&fields);
    if (fields.tm_mday != day) {
        return std::nullopt; // 31 April and the like
    }
    return BSDate::dateWithTimeIntervalSince1970(double(seconds));
}

// Reads one value at *index and moves the index past it: by two for an option with its argument,
// by one for a plain word. The index moves even when the text is then refused, but stays put when
// the first check fails. nullopt means no value could be read, while BSValue() is the explicit
// null.
std::optional<BSValue> createValueFromArguments(int* index, int count, const char* const* words)
{
    if (!index || !words || *index < 0 || *index >= count || !words[*index]) {
        return std::nullopt;
    }
    const char* word = words[*index];
    // A null entry counts as the end of the words. An option without an argument falls through and
    // is read as a plain word, so a final "-date" gives the string "-date".
    const bool hasNext = *index + 1 < count && words[*index + 1];
    if (hasNext && equalsIgnoringCase(word, "-date")) {
        const char* argument = words[*index + 1];
        *index += 2;
        auto date = createDateFromArgument(argument);
        return date ? std::optional<BSValue>(BSValue(*date)) : std::nullopt;
    }
    if (hasNext && equalsIgnoringCase(word, "-string")) {
        const char* argument = words[*index + 1];
        *index += 2;
        return asciiString(argument);
    }
    if (hasNext && equalsIgnoringCase(word, "-number")) {
        const char* argument = words[*index + 1];
        *index += 2;
        // The dot picks the type: "2.50" becomes the double 2.5, "250" the integer 250. strtoll
        // clamps integers outside the int64 range to the nearest limit.
        if (std::strchr(argument, '.')) {
            return BSValue(std::strtod(argument, nullptr));
        }
        return BSValue(int64_t(std::strtoll(argument, nullptr, 10)));
    }
    *index += 1;
    // Tested before quotes are removed, so the word "null" with quotes around it stays a string.
    // "-string null" also gives a string, because it returned earlier.
    if (equalsIgnoringCase(word, "-null") || equalsIgnoringCase(word, "null") || equalsIgnoringCase(word, "kNull")) {
        return BSValue();
    }
    const size_t length = std::strlen(word);
    // A quoted word needs both of its quotes.
    if (length >= 2 && word[0] == '"') {
        if (!isASCII(word)) {
            return std::nullopt;
        }
        return BSValue(std::string(word + 1, length - 2));
    }
    return asciiString(word);
}
