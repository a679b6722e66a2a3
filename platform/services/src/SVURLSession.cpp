/*
 * Runs HTTPS GET requests on a concurrent queue and passes each outcome to a completion, which
 * runs on that queue and not on the caller's thread. An answer arrives with its status code and no
 * error, whatever the code is; a failed request arrives as no response plus the error.
 */
#include "SVURLSession.h"

#include "BSNoDestructor.h"
#include "DQQueue.h"
#include "SVHTTPS.h"

std::shared_ptr<SVURLSession> SVURLSession::sharedSession()
{
    static BSNoDestructor<std::shared_ptr<SVURLSession>> session(std::make_shared<SVURLSession>(15.0, 1024 * 1024));
    return *session;
}

SVURLSession::SVURLSession(double timeoutSeconds, size_t maximumBytes)
    : _timeoutSeconds(timeoutSeconds)
    , _maximumBytes(maximumBytes)
    , _queue(DQQueue::createConcurrent("SVURLSession", DQQueuePriorityHigh))
{
}

void SVURLSession::dataTaskWithURL(const std::string& url, Completion completion) const
{
    // The limits are copied into the block instead of being read through this, so a running
    // request does not touch the session object.
    _queue->async([url, completion = std::move(completion), timeout = _timeoutSeconds, limit = _maximumBytes] {
        BSErrorRef error;
        auto answer = SVHTTPSGet(url, timeout, limit, &error);
        if (!completion) return;
        if (!answer) {
            completion(std::nullopt, error);
            return;
        }
        completion(SVURLResponse{answer->statusCode, std::move(answer->body)}, nullptr);
    });
}
