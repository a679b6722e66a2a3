/*
 * Turns a video identifier into the address of an HLS stream in a language that suits the user. A
 * fetch builds a base URL from a user setting or the built-in server, downloads the manifest below
 * it, matches the listed languages with those of the current locale and appends the chosen code to
 * the same base. Errors travel back through the same chain of completions, and the outermost call
 * moves the result to the main queue. The one piece of shared state is the replaceable URL
 * session, which is guarded by a mutex.
 */
#include "KZVideoURLManager.h"

#include "BSLocale.h"
#include "BSNoDestructor.h"
#include "BSUserDefaults.h"
#include "DQQueue.h"
#include "KZShellLog.h"
#include "SVURLSession.h"

#include <algorithm>
#include <cctype>
#include <mutex>

// Read again for each base URL, so a changed setting takes effect with the next fetch.
const std::string kQSInternalSettingsKeyVideoPlaybackServerURL = "kQSInternalSettingsKeyVideoPlaybackServerURL";
const std::string KZVideoURLManagerDefaultServerURL = "https://videos.zovida.example/videos";

namespace {

// A null session means that no replacement is set and the shared session is used.
struct SessionSlot {
    std::mutex mutex;
    std::shared_ptr<SVURLSession> session;
};

SessionSlot& sessionSlot()
{
    // Built on the first call, which C++ makes thread-safe, so the order of static initialisation
    // doesn't matter.
    static BSNoDestructor<SessionSlot> slot;
    return *slot;
}

// Returns its own shared_ptr, so the session stays alive for the caller even if another thread
// replaces it once the lock is released.
std::shared_ptr<SVURLSession> currentSession()
{
    auto& slot = sessionSlot();
    std::lock_guard lock(slot.mutex);
    return slot.session ? slot.session : SVURLSession::sharedSession();
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // Text of nothing but whitespace becomes empty, which lets a blank setting count as unset.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Makes tags comparable: "en_US" and "en-us" both become "en-us". The result serves comparison
// only and is not put into a URL.
std::string normalisedTag(std::string tag)
{
    std::replace(tag.begin(), tag.end(), '_', '-');
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tag;
}

// Without a hyphen, find gives npos and substr keeps the whole tag: "en-us" gives "en", and "en"
// stays "en".
std::string primaryLanguage(const std::string& tag) { return tag.substr(0, tag.find('-')); }

} // namespace

// Passing null goes back to the shared session. Fetches that already took their session are not
// affected.
void KZVideoURLManager::_setURLSession(std::shared_ptr<SVURLSession> session)
{
    auto& slot = sessionSlot();
    std::lock_guard lock(slot.mutex);
    slot.session = std::move(session);
}

// Takes 1 to 16 letters, digits or hyphens. "zh-Hant" passes, while "en_US" and "../x" fail, so a
// code can't add a further path level.
bool KZVideoURLManager::_isLanguageTag(const std::string& code)
{
    if (code.empty() || code.size() > 16) return false;
    return std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

std::vector<std::string> KZVideoURLManager::_preferredLanguages()
{
    const BSLocale locale = BSLocale::currentLocale();
    std::vector<std::string> languages;
    // Cuts off locale keywords: "de_DE@currency=EUR" becomes "de_DE" and then "de-DE". The plain
    // "de" follows below as the second preference.
    std::string identifier = locale.localeIdentifier().substr(0, locale.localeIdentifier().find('@'));
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    if (!identifier.empty()) languages.push_back(identifier);
    const std::string language = locale.languageCode();
    // A locale without a region would otherwise list the same language twice.
    if (!language.empty() && language != identifier) languages.push_back(language);
    return languages;
}

std::string KZVideoURLManager::preferredLanguageFromLanguages(
    const std::vector<std::string>& languages, const std::vector<std::string>& languagePreferences)
{
    // A manifest without usable languages ends here too, so the result is "en" even though the
    // server did not list it.
    if (languages.empty() || languagePreferences.empty()) {
        QSLogTellavore().log("Received empty array of languages, returning %{public}@", "en");
        return "en";
    }
    // Per preference in order: the same tag, else the same language; without any match the
    // first available code, as an application falls back to its first localisation.
    for (const auto& preference : languagePreferences) {
        const std::string wanted = normalisedTag(preference);
        for (const auto& language : languages) {
            // Returns the manifest's own spelling and not the normalised one, because the code
            // becomes a path component on the server.
            if (normalisedTag(language) == wanted) return language;
        }
        for (const auto& language : languages) {
            // With the preference "de-DE" and the list "en", "de-AT", no tag is equal, but both
            // primary parts are "de", so "de-AT" is chosen.
            if (primaryLanguage(normalisedTag(language)) == primaryLanguage(wanted)) return language;
        }
    }
    return languages.front();
}

BSURL KZVideoURLManager::_baseURLForIdentifier(const std::string& identifier)
{
    std::optional<BSURL> base;
    const std::string setting = trimmed(
        BSUserDefaults::standardUserDefaults().stringForKey(kQSInternalSettingsKeyVideoPlaybackServerURL, ""));
    if (!setting.empty()) {
        // Only an https address with a host is taken; anything else falls back to the built-in server.
        if (auto url = BSURL::URLWithString(setting);
            url && url->scheme() == "https" && url->host() && !url->host()->empty())
            base = url;
    }
    // The dereference below relies on the built-in address being parseable.
    if (!base) base = BSURL::URLWithString(KZVideoURLManagerDefaultServerURL);
    const BSURL result = base->URLByAppendingPathComponent(identifier, true);
    QSLogTellavore().log("Server base URL: %@", result.absoluteString());
    return result;
}

void KZVideoURLManager::_fetchRawManifestForIdentifier(const std::string& identifier,
    std::function<void(const std::optional<std::string>& data, const BSErrorRef& error)> completion)
{
    const BSURL manifest = _baseURLForIdentifier(identifier).URLByAppendingPathComponent("manifest.json");
    // The callback outlives this call, so it owns the completion and a copy of the address for its
    // error text.
    currentSession()->dataTaskWithURL(manifest.absoluteString(),
        [completion = std::move(completion), address = manifest.absoluteString()](
            const std::optional<SVURLResponse>& response, const BSErrorRef& error) {
            if (!response) {
                completion(std::nullopt, error);
                return;
            }
            // An error page is no manifest.
            if (response->statusCode < 200 || response->statusCode > 299) {
                // The HTTP status doubles as the error code, so a 404 arrives as code 404.
                // Manifest errors found later use -1.
                completion(std::nullopt,
                    BSError::withDescription(KZVideoURLManagerErrorDomain, response->statusCode,
                        "the video server answered " + std::to_string(response->statusCode) + " for " + address));
                return;
            }
            // An empty body is still passed on as data; judging the content is left to the parsing
            // step.
            completion(response->body, nullptr);
        });
}

std::optional<BSValue> KZVideoURLManager::_parseJSON(const std::string& data) { return BSValue::fromJSON(data); }

// Returns nullopt and fills the error, if one is wanted, when the manifest has the wrong shape.
// Text that yields no JSON value is no error here: the language list stays empty and "en" is
// chosen.
std::optional<BSURL> KZVideoURLManager::_streamURLForManifest(
    const std::string& identifier, const BSURL& base, const std::string& data, BSErrorRef* error)
{
    auto fail = [&](const std::string& description) -> std::optional<BSURL> {
        if (error) *error = BSError::withDescription(KZVideoURLManagerErrorDomain, -1, description);
        return std::nullopt;
    };
    const std::optional<BSValue> object = _parseJSON(data);
    QSLogTellavore().log("Received JSON dictionary for identifier %{public}@: %{public}@", identifier,
        object ? object->toJSON().value_or("") : std::string("(none)"));
    std::vector<std::string> languages;
    if (object) {
        if (!object->isDictionary()) return fail("the manifest of " + identifier + " is not a JSON object");
        const BSValue& entry = object->get("languages");
        // A missing or null list is accepted and leads to "en" as well.
        if (!entry.isNull()) {
            const auto* list = entry.arrayPointer();
            if (!list) return fail("the languages of " + identifier + " are not a list");
            for (const auto& code : *list) {
                const auto* text = code.stringPointer();
                // A non-string entry rejects the whole manifest, whereas a string that is no
                // language tag is only skipped.
                if (!text) return fail("a language of " + identifier + " is not a string");
                // A code goes into the stream's path: anything but a plain language tag is left out.
                if (_isLanguageTag(*text)) languages.push_back(*text);
            }
        }
    }
    const std::string language = preferredLanguageFromLanguages(languages, _preferredLanguages());
    QSLogTellavore().log("Chose language code %{public}@", language);
    // For the code "de" this gives the base followed by de/stream.m3u8.
    return base.URLByAppendingPathComponent(language, true).URLByAppendingPathComponent("stream.m3u8");
}

void KZVideoURLManager::_fetchPreferredURLForIdentifier(const std::string& identifier, Handler completion)
{
    // Captured by value below, so the stream address uses the setting as it is now, not as it is
    // when the answer arrives.
    const BSURL base = _baseURLForIdentifier(identifier);
    _fetchRawManifestForIdentifier(identifier,
        [identifier, base, completion = std::move(completion)](
            const std::optional<std::string>& data, const BSErrorRef& error) {
            if (!data) {
                completion(std::nullopt, error);
                return;
            }
            // Stays null on success, so the completion gets either a URL or an error from this
            // step.
            BSErrorRef failure;
            auto url = _streamURLForManifest(identifier, base, *data, &failure);
            completion(url, failure);
        });
}

void KZVideoURLManager::fetchURLForVideoWithIdentifier(const std::string& identifier, Handler handler)
{
    _fetchPreferredURLForIdentifier(identifier,
        [identifier, handler = std::move(handler)](const std::optional<BSURL>& url, const BSErrorRef& error) {
            // Success and failure both take this route, so the handler runs on the main queue. The
            // block copies what it needs because the callback's references may be gone by then.
            DQQueue::main()->async([identifier, handler, url, error] {
                QSLogTellavore().log(
                    "Fetched URL for %@: %@", identifier, url ? url->absoluteString() : std::string("(null)"));
                if (handler) handler(url, error);
            });
        });
}
