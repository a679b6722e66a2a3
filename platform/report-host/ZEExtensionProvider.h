#pragma once

#include "BSValue.h"
#include "ZEAttachment.h"

#include <string>

// Calvestas, the diagnostic-report host: the principal object of an extension. The host makes
// one, asks it once for attachments and shows the user its logging-consent text before the
// report goes anywhere.
class ZEExtensionProvider {
public:
    virtual ~ZEExtensionProvider() = default;

    // Called on a thread of the host's choosing; may block while it gathers.
    [[nodiscard]] virtual ZEAttachmentList attachmentsForParameters(const BSValue& parameters) = 0;

    void setLoggingConsent(std::string loggingConsent) { _loggingConsent = std::move(loggingConsent); }
    [[nodiscard]] const std::string& loggingConsent() const { return _loggingConsent; }

private:
    std::string _loggingConsent;
};
