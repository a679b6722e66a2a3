/*
 * Sends one POST through libcurl's blocking interface and collects the reply in memory. Each call
 * creates its own handle and frees it before returning, so calls on different threads share only
 * the one-time library start. An HTTP error status still counts as a response; only failures to
 * complete the transfer give nullopt and an error.
 */
#include "XRHTTPTransport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace {

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    constexpr size_t kLimit = 16 * 1024 * 1024;
    // libcurl calls this once per received piece. Returning less than was offered makes it abort
    // the transfer, so a reply over 16 MiB fails instead of being cut short.
    if (body->size() + size * count > kLimit) {
        return 0;
    }
    body->append(data, size * count);
    return size * count;
}

} // namespace

std::optional<XRHTTPResponse> XRHTTPPost(const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headerFields, const std::string& body,
    const XRHTTPOptions& options, BSErrorRef* error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto fail = [&](int64_t code, const std::string& description) -> std::optional<XRHTTPResponse> {
        // The error pointer may be null when the caller needs only the nullopt.
        if (error) {
            *error = BSError::withDescription(XRTransportErrorDomain, code, description);
        }
        return std::nullopt;
    };
    if (url.rfind("https://", 0) != 0) {
        return fail(CURLE_UNSUPPORTED_PROTOCOL, "only https URLs are allowed: " + url);
    }
    CURL* handle = curl_easy_init();
    if (!handle) {
        return fail(CURLE_FAILED_INIT, "cannot start an HTTP request");
    }
    struct curl_slist* headers = nullptr;
    for (const auto& [name, value] : headerFields) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // Without this libcurl would add "Expect: 100-continue" to larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    std::string authority = options.authorityFile;
    if (authority.empty()) {
        const char* configured = std::getenv("ZOVIDA_TLS_CA_FILE");
        authority = configured ? configured : "";
    }
    XRHTTPResponse response;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the bytes, so body must outlive the transfer. The
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authority.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, authority.c_str());
        // Clears the default directory, so that only the authorities in the file count.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    // Covers the whole transfer, connecting included: 5 seconds become 5000.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(options.timeoutSeconds * 1000));
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(handle);
    // Must be read before the handle is cleaned up.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.statusCode);
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    if (code != CURLE_OK) {
        return fail(code, message[0] ? message : curl_easy_strerror(code));
    }
    return response;
}
