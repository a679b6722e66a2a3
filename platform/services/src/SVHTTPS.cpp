/*
 * Performs one blocking GET with libcurl and gathers the body in memory through a write callback
 * that enforces the size limit. Failures to get a complete answer return nullopt and fill the
 * error; an answer with a status such as 404 counts as a success here, so callers must check
 * statusCode themselves.
 */
#include "SVHTTPS.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <mutex>

namespace {

struct Collected {
    std::string* body;
    size_t limit;
    bool overflowed = false;
};

// Checks before appending, so the body never exceeds the limit: with a limit of 8 and 6 bytes
// held, 2 more fit but 3 are refused. Returning less than was offered makes libcurl abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* context)
{
    auto* collected = static_cast<Collected*>(context);
    const size_t bytes = size * count;
    if (collected->body->size() + bytes > collected->limit) {
        collected->overflowed = true;
        return 0;
    }
    collected->body->append(data, bytes);
    return bytes;
}

} // namespace

std::optional<SVHTTPSResponse> SVHTTPSGet(
    const std::string& url, double timeoutSeconds, size_t maximumBytes, BSErrorRef* error)
{
    // curl_global_init must run once before other libcurl calls, also when several threads make
    // their first request together.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto fail = [&](int64_t code, const std::string& description) -> std::optional<SVHTTPSResponse> {
        if (error) *error = BSError::withDescription(SVHTTPSErrorDomain, code, description);
        return std::nullopt;
    };
    if (url.rfind("https://", 0) != 0) return fail(CURLE_UNSUPPORTED_PROTOCOL, "only https URLs are allowed: " + url);
    CURL* handle = curl_easy_init();
    if (!handle) return fail(CURLE_FAILED_INIT, "cannot start an HTTP request");
    SVHTTPSResponse response;
    Collected collected{&response.body, maximumBytes};
    const char* authority = std::getenv("ZOVIDA_TLS_CA_FILE");
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (authority && *authority) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, authority);
        // Clears the default certificate directory, so that the configured file replaces the
        // system's authorities instead of adding to them.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(timeoutSeconds * 1000));
    // Keeps libcurl from using signals for timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(handle);
    // The status must be read before cleanup, which frees the handle.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.statusCode);
    curl_easy_cleanup(handle);
    // The services' worker threads live for the process: free the TLS library's state of this
    // thread now rather than leave it to a thread exit that never comes.
    OPENSSL_thread_stop();
    // Tested before the general code, since libcurl would report the refused block only as a write
    // error.
    if (collected.overflowed)
        return fail(
            CURLE_WRITE_ERROR, "the answer of " + url + " is larger than " + std::to_string(maximumBytes) + " bytes");
    if (code != CURLE_OK) return fail(code, message[0] ? message : curl_easy_strerror(code));
    return response;
}
