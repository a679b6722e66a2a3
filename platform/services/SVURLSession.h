#pragma once

#include "BSError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class DQQueue;

// What a data download answered: the HTTP status and the body, whatever the status.
struct SVURLResponse {
    long statusCode = 0;
    std::string body;
};

// The platform's shared HTTP client for small downloads: a plain GET over https only, the
// certificate and host name always verified (authorities from $ZOVIDA_TLS_CA_FILE when set),
// no redirects, no cookies, a time limit and a limit on the size of the answer. Each download
// runs on a background queue and calls its completion there (the session's callback queue).
class SVURLSession final {
public:
    using Completion = std::function<void(const std::optional<SVURLResponse>& response, const BSErrorRef& error)>;

    [[nodiscard]] static std::shared_ptr<SVURLSession> sharedSession();
    SVURLSession(double timeoutSeconds, size_t maximumBytes);

    // Returns at once; `completion` is called exactly once, with a response or a transfer error.
    void dataTaskWithURL(const std::string& url, Completion completion) const;

    [[nodiscard]] double timeoutSeconds() const { return _timeoutSeconds; }
    [[nodiscard]] size_t maximumBytes() const { return _maximumBytes; }

private:
    double _timeoutSeconds;
    size_t _maximumBytes;
    std::shared_ptr<DQQueue> _queue;
};
