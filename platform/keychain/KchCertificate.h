#pragma once

#include "KchTypes.h"

#include <memory>
#include <string>

// An X.509 certificate. Immutable; safe to share between threads.
class KchCertificate final {
public:
    ~KchCertificate();
    KchCertificate(const KchCertificate&) = delete;
    KchCertificate& operator=(const KchCertificate&) = delete;

    [[nodiscard]] static std::shared_ptr<const KchCertificate> createWithData(const KchData& der);
    // Reads the first certificate of a PEM text.
    [[nodiscard]] static std::shared_ptr<const KchCertificate> createFromPEM(const std::string& pem);
    // Every certificate of a PEM file; empty when the file cannot be read.
    [[nodiscard]] static std::vector<std::shared_ptr<const KchCertificate>> createAllFromPEMFile(
        const std::string& path);

    [[nodiscard]] KchData data() const;
    // The subject's common name, else the whole subject in one line.
    [[nodiscard]] std::string subjectSummary() const;
    [[nodiscard]] std::string subjectLine() const;
    [[nodiscard]] std::string issuerLine() const;
    // The serial number in upper-case hex.
    [[nodiscard]] std::string serialNumber() const;
    // Seconds since 2001-01-01 UTC.
    [[nodiscard]] double notValidBefore() const;
    [[nodiscard]] double notValidAfter() const;
    [[nodiscard]] std::shared_ptr<const KchKey> copyPublicKey() const;
    [[nodiscard]] bool isEqual(const KchCertificate& other) const;

    static std::shared_ptr<const KchCertificate> _adopt(void* x509);
    [[nodiscard]] void* _x509() const { return _certificate; }

private:
    explicit KchCertificate(void* x509)
        : _certificate(x509)
    {
    }

    void* _certificate;
};
