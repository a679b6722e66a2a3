#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SVURLSession;

// The setting that names the video server (a string of the standard user defaults).
extern const std::string kQSInternalSettingsKeyVideoPlaybackServerURL; // "kQSInternalSettingsKeyVideoPlaybackServerURL"
// The server used when the setting is absent, empty or no https address.
extern const std::string KZVideoURLManagerDefaultServerURL;
inline constexpr char KZVideoURLManagerErrorDomain[] = "KZVideoURLManagerErrorDomain";

// Turns a video identifier into its HLS stream address: B/id/manifest.json lists the languages,
// B/id/L/stream.m3u8 is the stream of language L. No state; nothing is cached.
class KZVideoURLManager final {
public:
    using Handler = std::function<void(const std::optional<BSURL>& url, const BSErrorRef& error)>;

    KZVideoURLManager() = delete;

    // Returns at once; the handler is called exactly once, on the main queue, with the stream
    // address or an error.
    static void fetchURLForVideoWithIdentifier(const std::string& identifier, Handler handler);
    [[nodiscard]] static bool isVideoPlaybackEnabled() { return true; }
    // The best available code for the user's ordered preferences; "en" when either list is empty.
    [[nodiscard]] static std::string preferredLanguageFromLanguages(
        const std::vector<std::string>& languages, const std::vector<std::string>& languagePreferences);
    // The user's preferred languages, most preferred first (from the current locale).
    [[nodiscard]] static std::vector<std::string> _preferredLanguages();
    // Letters, digits and "-", 1 to 16 characters: what may stand as a path component.
    [[nodiscard]] static bool _isLanguageTag(const std::string& code);

    [[nodiscard]] static BSURL _baseURLForIdentifier(const std::string& identifier);
    // The manifest's body on a 2xx answer; an error otherwise. On the session's callback queue.
    static void _fetchRawManifestForIdentifier(const std::string& identifier,
        std::function<void(const std::optional<std::string>& data, const BSErrorRef& error)> completion);
    [[nodiscard]] static std::optional<BSValue> _parseJSON(const std::string& data);
    // The stream address for a downloaded manifest, or an error (a manifest of the wrong shape).
    [[nodiscard]] static std::optional<BSURL> _streamURLForManifest(
        const std::string& identifier, const BSURL& base, const std::string& data, BSErrorRef* error);
    static void _fetchPreferredURLForIdentifier(const std::string& identifier, Handler completion);

    // The HTTP client the lookups use (the shared session unless a test sets one; null resets).
    static void _setURLSession(std::shared_ptr<SVURLSession> session);
};
