#pragma once

#include "KchCertificate.h"
#include "KchKey.h"

#include <memory>
#include <string>

// A small certificate authority for tests: a self-signed root that issues leaf certificates
// and signs CMS data.
class KchTestAuthority final {
public:
    explicit KchTestAuthority(const std::string& name);

    [[nodiscard]] std::shared_ptr<const KchCertificate> certificate() const { return _certificate; }
    [[nodiscard]] std::shared_ptr<const KchKey> privateKey() const { return _privateKey; }
    // A certificate for `publicKey`, valid from now - 60 s for `days` days (negative: already expired).
    [[nodiscard]] std::shared_ptr<const KchCertificate> issue(
        const std::string& commonName, const KchKey& publicKey, int days = 30) const;
    // An intermediate authority signed by this one.
    [[nodiscard]] std::unique_ptr<KchTestAuthority> issueIntermediate(const std::string& name) const;
    // CMS signed data (content enclosed) signed by `signer` with `signerKey`.
    [[nodiscard]] static KchData signData(
        const KchData& content, const KchCertificate& signer, const KchKey& signerKey);
    [[nodiscard]] std::string pem() const;

private:
    KchTestAuthority() = default;

    std::shared_ptr<const KchCertificate> _certificate;
    std::shared_ptr<const KchKey> _privateKey;
};
