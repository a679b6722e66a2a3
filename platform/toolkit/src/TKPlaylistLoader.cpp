/*
 * Downloads an HLS playlist and works out its duration, or an error that says why not.
 * TKLoadPlaylist() fetches a text and gives it to TKParsePlaylist(); if that names a variant
 * playlist, the variant's address is resolved and fetched in turn, until a playlist names none.
 * The transfer blocks the calling thread, and the cancelled flag lets another thread stop it.
 * Failures come back in the result's error, with a code for each kind.
 */
#include "BSValue.h"
#include "TKPlayer.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace {

constexpr size_t kMaximumPlaylistBytes = 1 << 20;
constexpr int kMaximumVariantHops = 3;

std::shared_ptr<const BSError> playlistError(int64_t code, const std::string& description)
{
    return std::make_shared<const BSError>(
        "TKPlayerItemErrorDomain", code, BSValue::dictionary({{BSLocalizedDescriptionKey, BSValue(description)}}));
}

// libcurl's write callback: returning fewer bytes than it was given aborts the transfer. The size
// is tested before appending, so the body stays within 1,048,576 bytes, and fetch() reports the
// abort as error 2.
size_t collect(char* data, size_t size, size_t count, void* context)
{
    auto* body = static_cast<std::string*>(context);
    size_t bytes = size * count;
    if (body->size() + bytes > kMaximumPlaylistBytes) return 0; // too large: the transfer fails
    body->append(data, bytes);
    return bytes;
}

// libcurl's global state stays until the process ends, as for the suite's other libcurl users:
// a cleanup registered at the first transfer would run before the player's transfers are stopped
// and joined, pulling the state from under one still stopping.
void initialiseCurl()
{
    // Threads that start their first transfers together wait here until one of them has finished
    // the initialisation.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// `relative` resolved against `base`.
std::string resolve(const std::string& base, const std::string& relative)
{
    CURLU* url = curl_url();
    std::string out;
    // Setting a relative address on a handle that already holds a URL makes libcurl resolve it: a
    // base path /a/main.m3u8 with low/v.m3u8 gives /a/low/v.m3u8. On failure the result stays
    // empty, which TKLoadPlaylist() turns into error 6.
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK
        && curl_url_set(url, CURLUPART_URL, relative.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) out = text;
        // The text is libcurl's allocation, so it goes back through curl_free(), which accepts
        // null; `out` has its own copy.
        curl_free(text);
    }
    curl_url_cleanup(url);
    return out;
}

// libcurl calls this about once a second while a transfer runs, waiting or not.
int stopWhenCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // fetch() reports as error 8.
    return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

// The body, or an error.
std::shared_ptr<const BSError> fetch(const std::string& url, std::string* body, const std::atomic<bool>* cancelled)
{
    initialiseCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return playlistError(1, "Could not start the transfer");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // A playlist comes over the web only; certificates are checked (libcurl's default).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The suite's other https clients trust the authorities of this setting too.
    if (const char* authority = std::getenv("ZOVIDA_TLS_CA_FILE"); authority && *authority) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, authority);
        // Clears libcurl's built-in directory of authorities, which would otherwise count beside
        // the named file.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    if (cancelled) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelled));
        // Progress callbacks are off by default; without this the cancelled flag would not be
        // looked at.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Read before the cleanup, which frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result == CURLE_ABORTED_BY_CALLBACK) return playlistError(8, "The stream's transfer was stopped");
    if (result != CURLE_OK)
        return playlistError(2, std::string("Could not load the stream: ") + curl_easy_strerror(result));
    // To libcurl an answer such as 404 is a completed transfer, so without this test the server's
    // error page would be parsed as a playlist.
    if (status >= 400) return playlistError(3, "The stream's server answered HTTP status " + std::to_string(status));
    return nullptr;
}

} // namespace

// Adds up the segment durations and stores the first variant's address. `variant` may be null;
// otherwise it must be empty on entry, since a filled one is left as it is.
TKPlaylistInfo TKParsePlaylist(const std::string& text, std::string* variant)
{
    TKPlaylistInfo info;
    std::istringstream in(text);
    std::string line;
    bool first = true, endList = false, nextIsVariant = false;
    double total = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            if (line.rfind("#EXTM3U", 0) != 0) {
                info.error = playlistError(4, "The stream is not an HLS playlist");
                return info;
            }
            continue;
        }
        if (line.empty()) continue;
        if (line.rfind("#EXT-X-STREAM-INF", 0) == 0) {
            nextIsVariant = true;
        } else if (line.rfind("#EXTINF:", 0) == 0) {
            try {
                // stod() reads the leading number and stops at the comma, so "9.5,title" counts
                // 9.5; it throws when no number is there.
                total += std::stod(line.substr(8));
            } catch (const std::exception&) {
                info.error = playlistError(5, "The playlist has a segment without a duration");
                return info;
            }
        } else if (line.rfind("#EXT-X-ENDLIST", 0) == 0) {
            endList = true;
        } else if (line[0] != '#' && nextIsVariant) {
            // The address is the next line that is not a tag, so tags or blank lines in between do
            // not lose it.
            if (variant && variant->empty()) *variant = line;
            nextIsVariant = false;
        }
    }
    // Still true here when the text had no line at all.
    if (first) {
        info.error = playlistError(4, "The stream is not an HLS playlist");
        return info;
    }
    // Without the end tag more segments may follow, so the sum is no duration yet. With it,
    // segments of 9.5 and 4 seconds give 13.5 seconds, or 8100 units of 1/600.
    info.duration = endList ? TKMediaTimeMakeWithSeconds(total, 600) : TKMediaTimeIndefinite;
    return info;
}

TKPlaylistInfo TKLoadPlaylist(const std::string& url, const std::atomic<bool>* cancelled)
{
    std::string current = url;
    // Allows four fetches, the given address and three variants, which also ends playlists that
    // name each other.
    for (int hop = 0; hop <= kMaximumVariantHops; ++hop) {
        std::string body;
        if (auto error = fetch(current, &body, cancelled)) return {TKMediaTimeInvalid, error};
        std::string variant;
        TKPlaylistInfo info = TKParsePlaylist(body, &variant);
        if (info.error || variant.empty()) return info;
        // Resolved against the playlist that named it, not against the first address.
        current = resolve(current, variant);
        if (current.empty())
            return {TKMediaTimeInvalid, playlistError(6, "The playlist names a variant that is not a URL")};
    }
    return {TKMediaTimeInvalid, playlistError(7, "The playlists lead to playlists too many times")};
}
