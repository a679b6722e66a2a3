/*
 * Registers organ donors with a web service and keeps the resulting record in the health store,
 * with a copy in memory. A registration goes from the caller to a global queue for the blocking
 * POST, then through keep() to the store, and its completion ends on the main queue. An existing
 * registration skips the network and goes straight to keep(). One mutex guards the shared state:
 * the weak store reference, the registrant and the impression counts.
 * refreshOrganDonationFeatureAvailability must supply a live store first, or nothing can be kept.
 */
#include "QSOrganDonationConnectionManager.h"

#include "BSLog.h"
#include "BSNoDestructor.h"
#include "BSURL.h"
#include "DQQueue.h"
#include "QSHealthStore.h"
#include "TKApplication.h"
#include "_QSBehavior.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

constexpr size_t QSMaximumAnswerBytes = 64 * 1024;
constexpr long QSRequestTimeoutSeconds = 15;

// The registrant mirrors the value in the health store and is set only after a successful write or
// a read. The store is held weakly, so this state never extends its lifetime.
struct QSRegistryState {
    std::mutex mutex;
    std::weak_ptr<QSHealthStore> healthStore;
    std::optional<BSValue> registrant;
    std::map<int64_t, int64_t> impressions;
};

const BSLog& QSOrganDonationLog()
{
    static const BSLog log("com.vornik.health", "OrganDonation");
    return log;
}

QSRegistryState& state()
{
    static BSNoDestructor<QSRegistryState> shared;
    return *shared;
}

std::optional<std::string> serviceURL()
{
    const char* raw = std::getenv("ZOVIDA_ORGAN_DONATION_URL");
    // rfind with position 0 tests the prefix only, so a value with another scheme counts as no
    // service at all. The trailing slashes go because callers append paths that begin with one.
    if (!raw || std::string(raw).rfind("https://", 0) != 0) return std::nullopt;
    std::string url(raw);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

BSErrorRef registryError(int64_t code, const std::string& description)
{
    return BSError::withDescription(QSOrganDonationErrorDomain, code, description);
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    // A return value smaller than the chunk makes curl abort the transfer. With 65,000 bytes held,
    // a chunk of 600 would pass the limit of 65,536, so post() fails with error 2 and no part of
    // the answer is used.
    if (body->size() + size * count > QSMaximumAnswerBytes) return 0;
    body->append(data, size * count);
    return size * count;
}

// One HTTPS POST of a JSON body: verified, no redirects, a time and size limit.
std::optional<BSValue> post(const std::string& url, const std::string& json, BSErrorRef* error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = registryError(1, "no HTTPS client");
        return std::nullopt;
    }
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("ZOVIDA_TLS_CA_FILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, QSRequestTimeoutSeconds);
    // Requests run on queue threads, where curl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl keeps this pointer without copying the text, so json has to live until the transfer is
    // over. Setting it also makes the request a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Queue threads live for the process: the TLS library's state of this thread goes now.
    OPENSSL_thread_stop();
    if (result != CURLE_OK) {
        *error = registryError(2, std::string("the registry could not be reached: ") + curl_easy_strerror(result));
        return std::nullopt;
    }
    // Redirects are not followed, so a 302 also ends here, as error 3.
    if (status != 200 && status != 201) {
        *error = registryError(3, "the registry answered " + std::to_string(status));
        return std::nullopt;
    }
    auto answer = BSValue::fromJSON(body);
    if (!answer || !answer->isDictionary()) {
        *error = registryError(4, "the registry's answer is not a JSON object");
        return std::nullopt;
    }
    return answer;
}

// What is sent; the email address goes to the registry only, never into the store.
BSValue registrantValue(const QSOrganDonationRegistrant& registrant, bool withEmail)
{
    BSValue value = BSValue::dictionary({{"givenName", BSValue(registrant.givenName)},
        {"familyName", BSValue(registrant.familyName)}, {"birthday", BSValue(registrant.birthday)}});
    if (withEmail) value.set("email", BSValue(registrant.email));
    return value;
}

// Keeps the registrant in the store and in memory; the completion runs on the main queue.
void keep(BSValue record, std::function<void(bool, const BSErrorRef&)> completion)
{
    std::shared_ptr<QSHealthStore> store;
    {
        // The lock covers only the copy of the pointer. The store's completion below takes the
        // same non-recursive mutex, so holding it across the store call could deadlock.
        std::lock_guard lock(state().mutex);
        store = state().healthStore.lock();
    }
    auto finish = [completion](bool success, const BSErrorRef& error) {
        if (!success)
            QSOrganDonationLog().error(
                "The registration could not be kept: %{public}@", error ? error->description() : std::string());
        DQQueue::main()->async([completion, success, error] {
            if (completion) completion(success, error);
        });
    };
    if (!store) {
        finish(false, registryError(5, "no health store to keep the registration in"));
        return;
    }
    store->_setProtectedDefaultValue(
        record, QSOrganDonationRegistrantKey, [record, finish](bool success, const BSErrorRef& error) {
            // Memory follows the store: after a failed write the earlier registrant stays in
            // place, so hasStoredRegistrant() does not report a record that was not kept.
            if (success) {
                std::lock_guard lock(state().mutex);
                state().registrant = record;
            }
            finish(success, error);
        });
}

} // namespace

void QSOrganDonationConnectionManager::refreshOrganDonationFeatureAvailability(
    const std::shared_ptr<QSHealthStore>& healthStore)
{
    {
        std::lock_guard lock(state().mutex);
        // A null store clears the reference but leaves the registrant in memory; later attempts to
        // keep a record then fail with error 5.
        state().healthStore = healthStore;
    }
    if (!healthStore) return;
    healthStore->_protectedDefaultValueForKey(
        QSOrganDonationRegistrantKey, [](const std::optional<BSValue>& value, const BSErrorRef&) {
            // The registrant changes only when this block runs, so hasStoredRegistrant() may give
            // the older answer just after a refresh. A value that is missing or not a dictionary
            // clears it.
            DQQueue::main()->async([value] {
                std::lock_guard lock(state().mutex);
                state().registrant = value && value->isDictionary() ? value : std::nullopt;
            });
        });
}

bool QSOrganDonationConnectionManager::isOrganDonationRegistrationAvailable() { return serviceURL().has_value(); }

bool QSOrganDonationConnectionManager::hasStoredRegistrant()
{
    std::lock_guard lock(state().mutex);
    return state().registrant.has_value();
}

bool QSOrganDonationConnectionManager::shouldShowStoreDemoOrganDonation()
{
    return _QSBehavior::sharedBehavior().isRunningStoreDemoMode()
        || TKApplication::sharedApplication()->isRunningInStoreDemoMode();
}

BSDate QSOrganDonationConnectionManager::storeDemoModeModifiedDate()
{
    // The demonstration units' fixed registration day, 1 September 2016.
    return BSDate::dateWithTimeIntervalSince1970(1472688000);
}

void QSOrganDonationConnectionManager::organDonationSignificantDate(
    std::function<void(const std::optional<BSDate>& date, bool registered)> completion)
{
    std::optional<BSValue> record;
    {
        std::lock_guard lock(state().mutex);
        record = state().registrant;
    }
    DQQueue::main()->async([completion, record] {
        if (!completion) return;
        if (!record) {
            completion(std::nullopt, false);
            return;
        }
        const auto modified = record->get("modifiedDate").asDouble();
        const auto registered = record->get("registeredDate").asDouble();
        // A registration at 100 with a change at 200 gives 200 and false; one at 100 without a
        // change gives 100 and true. Equal dates count as registered, which covers an update where
        // the service sends no date and both fields take the same time. A record with neither date
        // gives no date and true.
        if (modified && (!registered || *modified > *registered)) {
            completion(BSDate::dateWithTimeIntervalSince1970(*modified), false);
        } else {
            completion(
                registered ? std::optional(BSDate::dateWithTimeIntervalSince1970(*registered)) : std::nullopt, true);
        }
    });
}

void QSOrganDonationConnectionManager::openDonorRegistryMicroSiteInNivalo()
{
    const auto url = serviceURL();
    if (!url) return;
    if (auto site = BSURL::URLWithString(*url + "/about"))
        TKApplication::sharedApplication()->openURL(*site, BSValue::dictionary());
}

void QSOrganDonationConnectionManager::registerDonor(
    const QSOrganDonationRegistrant& registrant, std::function<void(bool success, const BSErrorRef& error)> completion)
{
    const auto url = serviceURL();
    if (!url) {
        DQQueue::main()->async([completion] {
            if (completion) completion(false, registryError(6, "organ-donor registration is not available"));
        });
        return;
    }
    const std::string json = registrantValue(registrant, true).toJSON().value_or("{}");
    // Read before the request starts, so the record's own write cannot turn a first registration
    // into an update.
    const bool updating = hasStoredRegistrant();
    DQQueue::global()->async([url = *url, json, registrant, updating, completion] {
        BSErrorRef error;
        auto answer = post(url + "/registrations", json, &error);
        if (!answer) {
            QSOrganDonationLog().error("Registration failed: %{public}@", error ? error->description() : std::string());
            DQQueue::main()->async([completion, error] {
                if (completion) completion(false, error);
            });
            return;
        }
        BSValue record = registrantValue(registrant, false);
        // A missing ID is stored as an empty text, and a missing date as the time of the answer;
        // neither makes the registration fail.
        record.set("registrationID", BSValue(answer->get("registrationID").asString().value_or("")));
        const double now = BSDate::now().timeIntervalSince1970();
        record.set("registeredDate", BSValue(answer->get("registeredDate").asDouble().value_or(now)));
        if (updating) record.set("modifiedDate", BSValue(now));
        keep(record, completion);
    });
}

void QSOrganDonationConnectionManager::recordExistingRegistration(
    const QSOrganDonationRegistrant& registrant, std::function<void(bool success, const BSErrorRef& error)> completion)
{
    BSValue record = registrantValue(registrant, false);
    // Without registeredDate the record makes organDonationSignificantDate report modifiedDate
    // with false, although a registrant is stored.
    record.set("alreadyRegistered", BSValue(true));
    record.set("modifiedDate", BSValue(BSDate::now().timeIntervalSince1970()));
    keep(record, std::move(completion));
}

// Clears memory only; the record in the health store stays, and a later refresh loads it again.
void QSOrganDonationConnectionManager::_reset()
{
    std::lock_guard lock(state().mutex);
    state().registrant.reset();
    state().healthStore.reset();
    state().impressions.clear();
}

void QSOrganDonationSubmitImpressionMetric(int64_t sourceOfFlowImpression)
{
    std::lock_guard lock(state().mutex);
    ++state().impressions[sourceOfFlowImpression];
}

int64_t QSOrganDonationImpressionCount(int64_t sourceOfFlowImpression)
{
    std::lock_guard lock(state().mutex);
    auto it = state().impressions.find(sourceOfFlowImpression);
    return it == state().impressions.end() ? 0 : it->second;
}
