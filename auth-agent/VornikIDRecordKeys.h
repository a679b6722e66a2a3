/*
 * Defines the field names and fixed values of the agent's stored records, plus built-in fallbacks
 * for settings, as compile-time constants. The encDsId in an account record is the key of its
 * certificate record, so losing that field cuts the account off from its certificate.
 * AccountRecord, CertificateRecord and MetaInfo are all aliases of BSValue, so the compiler does
 * not catch a key used on the wrong kind of record. Some texts repeat across the kinds, and such a
 * mix-up can then return a plausible value. The texts are the storage format: after a change, data
 * saved under the old text is no longer found.
 */
#pragma once

#include "BSValue.h"
#include "VornikIDAuthenticationKeys.h"

// The keys of the agent's stored records. Names that the request handling already needs live
// in VornikIDAuthenticationKeys.h and are not repeated here.

// One account's record (stored under "Accounts", keyed by account name), one certificate's
// record (under "AuthCertificates", keyed by encDsId) and the global settings dictionary.
using AccountRecord = BSValue;
using CertificateRecord = BSValue;
using MetaInfo = BSValue;

// Preferences layout of the account store domain.
inline constexpr const char* kVornikIDDBAccountsKey = "Accounts";
inline constexpr const char* kVornikIDDBAuthCertificatesKey = "AuthCertificates";
inline constexpr const char* kVornikIDDBMetaInfoKey = "MetaInfo";
inline constexpr const char* kVornikIDDBVersionKey = "Version";
// The same text also names a field of the account records and of the certificate records, so the
// dictionary level decides whose creation date it is.
inline constexpr const char* kVornikIDDBCreationDateKey = "CreationDate";
inline constexpr const char* kVornikIDDBAccessorVersionsKey = "AccessorVersions";
// The store dump of a process without persistence names the certificates part differently.
inline constexpr const char* kVornikIDDBCertificatesDumpKey = "Certificates";
inline constexpr int64_t kVornikIDDBStoreVersion = 100;
// A double with a fraction, unlike the integer store version. The integer getters return their
// default for a number that does not convert exactly, so read it with getDoubleValue.
inline constexpr double kVornikIDDBAccessorVersion = 775.2;

// AccountRecord keys.
inline constexpr const char* kVornikIDAccountDSIDKey = "encDsId";
inline constexpr const char* kVornikIDAccountHashedPasswordKey = "HashedPassword";
// A separate field from "HashedPassword". A persistent reference is opaque data to be resolved
// through the keychain functions, not password bytes; one made while the keychain is off resolves
// only through tables of the process that made it.
inline constexpr const char* kVornikIDAccountHashedPasswordKeychainReferenceKey = "HashedPasswordRef";
inline constexpr const char* kVornikIDAccountFirstNameKey = "FirstName";
inline constexpr const char* kVornikIDAccountLastNameKey = "LastName";
inline constexpr const char* kVornikIDAccountPrimaryEmailKey = "PrimaryEmail";
inline constexpr const char* kVornikIDAccountEmailAddressesKey = "EmailAddresess";
inline constexpr const char* kVornikIDAccountAllEmailsKey = "AllEmails";
inline constexpr const char* kVornikIDAccountValidatedEmailKey = "ValidatedEmail";
inline constexpr const char* kVornikIDAccountValidatedPhonesKey = "ValidatedPhones";
inline constexpr const char* kVornikIDAccountCreationDateKey = "CreationDate";
inline constexpr const char* kVornikIDAccountModificationDateKey = "ModificationDate";
// Same text as the request option kVornikIDOptionDirtyKey. Here it is a field of the stored
// record, there an entry of a request's options.
inline constexpr const char* kVornikIDDirtyKey = "Dirty";
inline constexpr const char* kVornikIDAccountLastValidationDateKey = "ValidationDate";
inline constexpr const char* kVornikIDAccountNextValidationDateKey = "NextValidationDate";
inline constexpr const char* kVornikIDAccountValidForIntervalKey = "ValidForInterval";
inline constexpr const char* kVornikIDAccountCertificateIsValidKey = "CertificateIsValid";
inline constexpr const char* kVornikIDAccountCertificateTokenKey = "CertificateToken";
inline constexpr const char* kVornikIDAccountCertificateTokenExpirationKey = "CertificateTokenExpiration";
// resetCertificateFetchDates puts this date and "NextCertificateFetchDate" back together.
// "CSRCreationDate" below is a different field that the reset does not name.
inline constexpr const char* kVornikIDAccountCSRGenerationDateKey = "CSRGenerationDate";
inline constexpr const char* kVornikIDAccountCSRGenerationIntervalKey = "CSRGenerationInterval";
inline constexpr const char* kVornikIDAccountCSRCreationDateKey = "CSRCreationDate";
inline constexpr const char* kVornikIDAccountCertificateNextCertificateFetchDateKey = "NextCertificateFetchDate";
// The constant's name ends in NextDelta, but the stored text is "NextCertificateFetchDelta"; it
// differs from the date key above only in its last word.
inline constexpr const char* kVornikIDAccountCertificateNextCertificateFetchNextDeltaKey = "NextCertificateFetchDelta";
// The global settings hold an entry with this same text (kVornikIDMetaInfoLastConnectAttemptKey).
// This one belongs to a single account, so writing it to the wrong dictionary mixes one account's
// timing with the agent's.
inline constexpr const char* kVornikIDAccountLastConnectAttemptKey = "LastConnectAttempt";
inline constexpr const char* kVornikIDAccountEarliestAllowedConnectionDateKey = "EarliestAllowedConnectionDate";
inline constexpr const char* kVornikIDAccountClientTooOldKey = "ClientTooOld";
// Same text as the global kVornikIDDBServerURLKey, but for one account. The server's
// "MetaInformation" directive may write neither.
inline constexpr const char* kVornikIDAccountServerURLKey = "ServerURL";
inline constexpr const char* kVornikIDAccountUUIDKey = "AccountUUID";
inline constexpr const char* kVornikIDAccountStableUUIDKey = "AccountStableUUID";
// In these four validation-record fields the suffix "Key" belongs to the stored text as well.
inline constexpr const char* VornikIDAccountValidationRecordIdentifierKey
    = "VornikIDAccountValidationRecordIdentifierKey";
inline constexpr const char* VornikIDAccountValidationRecordSuggestedValidIntervalKey
    = "VornikIDAccountValidationRecordSuggestedValidIntervalKey";
inline constexpr const char* VornikIDAccountValidationRecordNextCheckDateKey
    = "VornikIDAccountValidationRecordNextCheckDateKey";
inline constexpr const char* VornikIDAccountValidationRecordNextCheckIntervalKey
    = "VornikIDAccountValidationRecordNextCheckIntervalKey";
// Left in account records by older agents; the store's fix-up passes remove them.
inline constexpr const char* kVornikIDAccountLegacyCertificateKey = "Certificate";
inline constexpr const char* kVornikIDAccountLegacyPrivateKeyKey = "PrivateKey";
// The store dump uses this same text for its whole certificates part
// (kVornikIDDBCertificatesDumpKey). Removing the legacy field is right only inside an account
// record.
inline constexpr const char* kVornikIDAccountLegacyCertificatesKey = "Certificates";

// CertificateRecord keys.
inline constexpr const char* kVornikIDCertificateDSIDKey = "encDsId";
inline constexpr const char* kVornikIDCertificateCreationDateKey = "CreationDate";
inline constexpr const char* kVornikIDCertificateModificationDateKey = "ModificationDate";
// Holds one of the CertStatus texts below, not a number of VornikIDAccountStatus; the two scales
// need an explicit mapping.
inline constexpr const char* kVornikIDCertificateStatusKey = "CertStatus";
inline constexpr const char* kVornikIDCertificateExpirationDateKey = "Expires";
inline constexpr const char* kVornikIDCertificateSerialNumberKey = "SerialNumber";
inline constexpr const char* kVornikIDCertificateTypeKey = "CertType";
// The certificate, its intermediate and its private key have separate references. The keychain
// removal functions take one reference per call, and the private key needs the key function, not
// the certificate one. Clients may not write such fields through SetPrefsItem, since a changed
// reference would point the record at another keychain item.
inline constexpr const char* kVornikIDCertificateCertificatePersistentReferenceKey = "CertificateReference";
inline constexpr const char* kVornikIDCertificateIntermediateCertificatePersistentReferenceKey
    = "IntermediateCertificateReference";
inline constexpr const char* kVornikIDCertificatePrivateKeyPersistentReferenceKey = "CertificatePrivateKeyReference";
inline constexpr const char* kVornikIDCertificateNextRenewalAttemptDateKey = "NextRenewalAttempt";
inline constexpr const char* kVornikIDCertificateLastSuccessfulValidationDateKey = "LastSuccessfulValidation";
inline constexpr const char* kVornikIDCertificateLastValidationAttemptKey = "LastValidationAttempt";

// CertStatus values.
inline constexpr const char* kVornikIDCertificateStatusIssued = "CERT_ISSUED";
// Compare whole texts, not prefixes: the issued status starts with "CERT_", while the downloaded
// and invalid ones start with "CERTIFICATE_".
inline constexpr const char* kVornikIDCertificateStatusSigninPending = "SIGNIN_PENDING";
inline constexpr const char* kVornikIDCertificateStatusDownloaded = "CERTIFICATE_DOWNLOADED";
inline constexpr const char* kVornikIDCertificateStatusInvalid = "CERTIFICATE_INVALID";
inline constexpr const char* kVornikIDCertificateStatusFailed = "FAILED";
// CertType value.
inline constexpr const char* kVornikIDCertificateTypeAuth = "AUTH";

// MetaInfo keys.
inline constexpr const char* kVornikIDDBServerURLKey = "ServerURL";
// When no setting is found, the last level of the look-up supplies
// kVornikIDDBDefaultPreExpirationInterval for this key.
inline constexpr const char* kVornikIDMetaInfoPreExpirationIntervalKey = "PreExpirationInterval";
inline constexpr const char* kVornikIDMetaInfoAccountPresumedValidIntervalKey = "AccountPresumedValidInterval";
inline constexpr const char* kVornikIDMetaInfoAccountValidationIntervalKey = "AccountValidationInterval";
inline constexpr const char* kVornikIDMetaInfoCertificateValidationIntervalKey = "CertificateValidationInterval";
inline constexpr const char* kVornikIDMetaInfoCertificateRenewalIntervalKey = "CertificateRenewalInterval";
inline constexpr const char* kVornikIDMetaInfoCertificateValidationAssumedOKIntervalKey
    = "CertificateValidationAssumedOKInterval";
// From here to the two SendServer keys the stored text repeats the constant's full name, unlike
// the short texts above.
inline constexpr const char* VornikIDMetaInfoValidationRecordRenewalAttemptInterval
    = "VornikIDMetaInfoValidationRecordRenewalAttemptInterval";
inline constexpr const char* VornikIDMetaDefaultCertificateRequestedLifetime
    = "VornikIDMetaDefaultCertificateRequestedLifetime";
inline constexpr const char* VornikIDMetaSendServerMetaInformationItems = "VornikIDMetaSendServerMetaInformationItems";
inline constexpr const char* VornikIDMetaSendServerAccountInformationItems
    = "VornikIDMetaSendServerAccountInformationItems";
inline constexpr const char* kVornikIDMetaInfoUserUUIDKey = "UserUUID";

// Built-in defaults of the look-up's last level.
inline constexpr const char* kVornikIDDBDefaultServerURL = "https://accounts.vornik.com/dsservices/dsxmlrpc";
// Taken as seconds, 129600 / 3600 gives 36 hours. It is a double, like the result of
// getDoubleValue, so it can be passed there as the default.
inline constexpr double kVornikIDDBDefaultPreExpirationInterval = 129600;

// Use counters kept in the meta information (the request counters are beside the command codes).
inline constexpr const char* VornikIDMetaConnectionAttemptCount = "VornikIDMetaConnectionAttemptCount";
inline constexpr const char* VornikIDMetaSuccessfulConnectionCount = "VornikIDMetaSuccessfulConnectionCount";
inline constexpr const char* VornikIDMetaUnsuccessfulConnectionCount = "VornikIDMetaUnsuccessfulConnectionCount";
// The XML counters are separate from the request counters with similar names:
// VornikIDXMLGetMyInfoCount and VornikIDGetMyInfoCount are two entries, and raising one leaves the
// other unchanged.
inline constexpr const char* VornikIDXMLAuthenticateCount = "VornikIDXMLAuthenticateCount";
inline constexpr const char* VornikIDXMLSessionReusedCount = "VornikIDXMLSessionReusedCount";
inline constexpr const char* VornikIDXMLFindPersonCount = "VornikIDXMLFindPersonCount";
inline constexpr const char* VornikIDXMLGetMyInfoCount = "VornikIDXMLGetMyInfoCount";
inline constexpr const char* VornikIDXMLSendCSRCount = "VornikIDXMLSendCSRCount";
inline constexpr const char* VornikIDXMLCompleteCertCount = "VornikIDXMLCompleteCertCount";
inline constexpr const char* VornikIDXMLFetchCertCount = "VornikIDXMLFetchCertCount";
inline constexpr const char* VornikIDXMLRevokeCertCount = "VornikIDXMLRevokeCertCount";
inline constexpr const char* VornikIDXMLDisconnectCount = "VornikIDXMLDisconnectCount";

// The person-search cache: its own domain and key; entry fields.
inline constexpr const char* kVornikIDDBFindPersonCacheKey = "findPersonCache";
// Cache entries have their own field names. "ValidDate" and "ValidInterval" are not the account
// fields "ValidationDate" and "ValidForInterval", so the account constants do not find them.
inline constexpr const char* kVornikIDFindPersonMatchedKey = "matched";
inline constexpr const char* kVornikIDFindPersonValueKey = "value";
inline constexpr const char* kVornikIDFindPersonValidDateKey = "ValidDate";
inline constexpr const char* kVornikIDFindPersonValidIntervalKey = "ValidInterval";
// Taken as seconds, 1209600 / 86400 gives 14 days.
inline constexpr double kVornikIDFindPersonDefaultValidInterval = 1209600;
