#pragma once

#include "BSDate.h"
#include "BSError.h"
#include "BSValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSHealthStore;

// The organ-donor registry: an HTTPS service at the URL of the platform setting
// $ZOVIDA_ORGAN_DONATION_URL (https only, certificate and host always verified, authorities
// from $ZOVIDA_TLS_CA_FILE when set). Without a setting registration is not available.
//
//   POST <url>/registrations   body {"givenName", "familyName", "birthday": "YYYY-MM-DD", "email"}
//                              answer 200/201 {"registrationID", "registeredDate": seconds since 1970}
//   <url>/about                the registry's information site, opened in the browser
//
// The registrant the device registered is kept in the store's protected key-value defaults
// under "OrganDonationRegistrant": {"registrationID", "givenName", "familyName", "registeredDate",
// "modifiedDate", "alreadyRegistered"}.
inline constexpr char QSOrganDonationErrorDomain[] = "QSOrganDonationErrorDomain";
inline constexpr char QSOrganDonationRegistrantKey[] = "OrganDonationRegistrant";

struct QSOrganDonationRegistrant {
    std::string givenName;
    std::string familyName;
    std::string birthday; // "YYYY-MM-DD"
    std::string email;
};

class QSOrganDonationConnectionManager final {
public:
    // Reads the setting and the stored registrant (the store's answer arrives on the main queue).
    static void refreshOrganDonationFeatureAvailability(const std::shared_ptr<QSHealthStore>& healthStore);
    [[nodiscard]] static bool isOrganDonationRegistrationAvailable();
    // What the last refresh or registration found.
    [[nodiscard]] static bool hasStoredRegistrant();
    [[nodiscard]] static bool shouldShowStoreDemoOrganDonation();
    [[nodiscard]] static BSDate storeDemoModeModifiedDate();
    // The registration's date and whether it was a registration (else an update), on the main queue.
    static void organDonationSignificantDate(
        std::function<void(const std::optional<BSDate>& date, bool registered)> completion);
    // Opens <url>/about through the platform's URL opener.
    static void openDonorRegistryMicroSiteInNivalo();

    // Sends the registration and keeps the registrant; the completion runs on the main queue.
    static void registerDonor(const QSOrganDonationRegistrant& registrant,
        std::function<void(bool success, const BSErrorRef& error)> completion);
    // Keeps a registration made elsewhere (no request).
    static void recordExistingRegistration(const QSOrganDonationRegistrant& registrant,
        std::function<void(bool success, const BSErrorRef& error)> completion);

    // Tests: forget what was read.
    static void _reset();
};

// The platform's usage counter of organ-donation-flow impressions, by source (0 first run,
// 1 Medical ID tab): "com.vornik.health.od.impression.<source>".
void QSOrganDonationSubmitImpressionMetric(int64_t sourceOfFlowImpression);
[[nodiscard]] int64_t QSOrganDonationImpressionCount(int64_t sourceOfFlowImpression);
