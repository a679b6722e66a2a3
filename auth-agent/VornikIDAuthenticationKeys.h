/*
 * Defines the string keys and numeric codes of the agent's request protocol, and part of its
 * stored data, as compile-time constants with no logic. A request names its operation with a
 * command code and carries arguments under the request keys; the answer uses the reply keys, and a
 * failure is an error domain plus a code. These texts and numbers are the format itself, so
 * changing one breaks the exchange with a client built with the old value and hides data saved
 * under the old key. Some texts serve several dictionaries, so the dictionary being read decides
 * the meaning. The keys are C string pointers: compare contents, not addresses.
 */
#pragma once

#include <cstdint>

// Names the agent shares with its clients and its stores: service names, request and reply
// keys, command codes, option keys, error domain and codes.

// Services.
inline constexpr const char* kVornikIDAuthenticationServiceName = "com.vornik.velloran.vornikid.authentication";
inline constexpr const char* kVornikIDCheckPasswordServiceName = "com.vornik.velloran.vornikid.checkpassword";

// Request keys.
inline constexpr const char* kVornikIDRequestCommandKey = "command";
// Same text as kVornikIDReplyForgottenAccountNameKey and kVornikIDAccountNameKey, so a name keeps
// one key in the request, the record and the reply.
inline constexpr const char* kVornikIDRequestAccountNameKey = "VornikID";
inline constexpr const char* kVornikIDRequestOptionsKey = "options";
inline constexpr const char* kVornikIDRequestPasswordKey = "password";
inline constexpr const char* kVornikIDRequestHashedPasswordKey = "hashedpassword";
inline constexpr const char* kVornikIDRequestCriteriaKey = "criteria";
inline constexpr const char* kVornikIDRequestIdentifierKey = "identifier";
inline constexpr const char* kVornikIDRequestBreadcrumbKey = "breadcrumb";
inline constexpr const char* kVornikIDRequestCertificateTypeKey = "CertificateType";
inline constexpr const char* kVornikIDRequestEncDsIdKey = "encDsId";
inline constexpr const char* kVornikIDRequestDomainKey = "domain";
inline constexpr const char* kVornikIDRequestItemKey = "item";
inline constexpr const char* kVornikIDRequestKeyKey = "key";
inline constexpr const char* kVornikIDRequestValueKey = "value";
inline constexpr const char* kVornikIDRequestIdentityReferenceDataKey = "identityReferenceData";

// Reply keys.
inline constexpr const char* kVornikIDReplySuccessKey = "success";
inline constexpr const char* kVornikIDReplyErrorKey = "error";
inline constexpr const char* kVornikIDReplyEncDsIdKey = "encDsId";
inline constexpr const char* kVornikIDReplyAccountInfoKey = "accountinfo";
inline constexpr const char* kVornikIDReplyInfoKey = "info";
inline constexpr const char* kVornikIDReplyResultKey = "result";
inline constexpr const char* kVornikIDReplyForgottenAccountNameKey = "VornikID";
// Differs from kVornikIDReplyEncDsIdKey only in letter case ("encDSID" against "encDsId"), as the
// next key differs from "accountinfo". An exact match on one spelling does not find the other, so
// pick the constant by reply kind.
inline constexpr const char* kVornikIDReplyForgottenEncDSIDKey = "encDSID";
inline constexpr const char* kVornikIDReplyForgottenAccountInfoKey = "accountInfo";
inline constexpr const char* kVornikIDReplyStatusKey = "status";
inline constexpr const char* kVornikIDReplyAltDSIDKey = "altDSID";
inline constexpr const char* kVornikIDReplyQYTokenKey = "qyToken";
inline constexpr const char* kVornikIDReplyQYStatusKey = "qyStatus";

// Command codes.
enum VornikIDAuthenticationCommand : int64_t {
    // The codes are explicit and leave gaps, so a new command can take a free number without
    // shifting the others. The enum is unscoped over int64_t: a code converts implicitly to the
    // type getLongValue returns, but a number read back needs a cast to become an enum value.
    kVornikIDCommandInitializeConnection = 0x1,
    kVornikIDCommandSetPrefsItem = 0xFE,
    kVornikIDCommandDoNullRequest = 0xFF,
    kVornikIDCommandDoCreateSession = 0x100,
    kVornikIDCommandDoLogon = 0x110,
    kVornikIDCommandDoAddVornikID = 0x120,
    kVornikIDCommandDoGetMyInfo = 0x130,
    kVornikIDCommandDoFind = 0x140,
    // The cached search is a command of its own, with its own counter (VornikIDFindCachedCount),
    // not an option of the plain find.
    kVornikIDCommandDoFindCached = 0x141,
    kVornikIDCommandDoCopyVornikIDs = 0x150,
    kVornikIDCommandDoForgetVornikID = 0x160,
    kVornikIDCommandGetCertificate = 0x170,
    kVornikIDCommandAuthenticatePassword = 0x180,
    kVornikIDCommandUpdateLinkedIdentityProvisioning = 0x190,
    // The codes are hexadecimal: 0x190 is 400 and 0x200 is 512, so at steps of 0x10 the values
    // 0x1A0 to 0x1F0 are still free between them.
    kVornikIDCommandSetBreadcrumb = 0x200,
    kVornikIDCommandGetBreadcrumb = 0x201,
    kVornikIDCommandGetPreferences = 0x500,
    kVornikIDCommandCheckAccount = 0x501,
    kVornikIDCommandGetStatus = 0x510,
    kVornikIDCommandTerminateServer = 0x9999,
};

// Option keys.
inline constexpr const char* kVornikIDOptionDirtyKey = "Dirty";
// All lower case, unlike the capitalised option texts around it, so use the constant instead of
// retyping the key.
inline constexpr const char* kVornikIDOptionCertWaitDurationKey = "certwaitduration";
inline constexpr const char* kVornikIDOptionCheckNetworkKey = "CheckNetwork";
// This option and the next are phrased negatively: a reader that takes a missing key as false
// leaves token use and session saving on.
inline constexpr const char* kVornikIDOptionDoNotUseQYTokenKey = "DoNotUseQYToken";
inline constexpr const char* kVornikIDOptionDoNotSaveSessionInfoKey = "DoNotSaveSessionInfo";
inline constexpr const char* kVornikIDOptionRemovePrivateKeyFromKeychainKey = "RemovePrivateKeyFromKeychain";
inline constexpr const char* kVornikIDAuthenticationStatusTerminateServerKey
    = "VornikIDAuthenticationStatusTerminateServer";

// Preferences domains of the agent's stores.
inline constexpr const char* kVornikIDAuthenticationInfoDomain = "com.vornik.velloran.vornikidauthenticationinfo";
inline constexpr const char* kVornikIDAuthenticationCacheDomain = "com.vornik.velloran.vornikidauthenticationcache";
inline constexpr const char* kVornikIDAuthPreferencesDomain = "com.vornik.VornikIDAuth";

// SetPrefsItem domains.
inline constexpr const char* kVornikIDPrefsDomainAccounts = "Accounts";
// A domain name for SetPrefsItem, not the store's own key: certificate records are stored under
// "AuthCertificates", so this text needs translating before it can address the store. "Accounts"
// and "MetaInfo" do equal their store keys.
inline constexpr const char* kVornikIDPrefsDomainCertificates = "Certificates";
inline constexpr const char* kVornikIDPrefsDomainMetaInfo = "MetaInfo";

// Account record keys read by the request handling.
inline constexpr const char* kVornikIDAccountNameKey = "VornikID";
inline constexpr const char* kVornikIDAccountEncDsIdKey = "encDsId";
inline constexpr const char* kVornikIDAccountValidationDateKey = "ValidationDate";
inline constexpr const char* kVornikIDAccountNextCertificateFetchDateKey = "NextCertificateFetchDate";
inline constexpr const char* kVornikIDAccountForceValidationKey = "ForceValidation";
inline constexpr const char* VornikIDAccountValidationRecordData = "VornikIDAccountValidationRecordData";
// The trailing "Key" is part of the stored text, not just of the constant's name.
inline constexpr const char* VornikIDAccountValidationRecordValidAsOfKey
    = "VornikIDAccountValidationRecordValidAsOfKey";
inline constexpr const char* kVornikIDValidatedItemsRecordDataCertificateType
    = "VornikIDValidatedItemsRecordDataCertificateType";

// Meta-information keys read by the request handling and the scheduler.
inline constexpr const char* kVornikIDMetaInfoAccountRequiresUserActionKey = "AccountRequiresUserAction";
inline constexpr const char* kVornikIDMetaInfoLastSuccessfulConnectKey = "LastSuccessfulConnect";
inline constexpr const char* kVornikIDMetaInfoLastConnectAttemptKey = "LastConnectAttempt";
inline constexpr const char* kVornikIDMetaInfoDefaultRelaunchIntervalKey = "DefaultRelaunchInterval";

// Use counters kept in the meta information.
inline constexpr const char* VornikIDAddVornikIDCount = "VornikIDAddVornikIDCount";
// The server's "MetaInformation" directive may write the counters too, so a stored count need not
// equal the number of requests handled here.
inline constexpr const char* VornikIDGetMyInfoCount = "VornikIDGetMyInfoCount";
inline constexpr const char* VornikIDFindCount = "VornikIDFindCount";
inline constexpr const char* VornikIDFindCachedCount = "VornikIDFindCachedCount";
inline constexpr const char* VornikIDForgetVornikIDCount = "VornikIDForgetVornikIDCount";

// Status report keys ("GetStatus").
inline constexpr const char* kVornikIDStatusAccountStatusesKey = "AccountStatuses";
inline constexpr const char* kVornikIDStatusDirtyAccountsKey = "DirtyAccounts";
inline constexpr const char* kVornikIDStatusDirtyAccountsAndCertificatesKey = "DirtyAccountsAndCertificates";
inline constexpr const char* kVornikIDStatusLaunchTimeKey = "LaunchTime";
inline constexpr const char* kVornikIDStatusNextLaunchTimeKey = "NextLaunchTime";
inline constexpr const char* kVornikIDStatusPidKey = "pid";
inline constexpr const char* kVornikIDStatusSupportedKey = "Supported";
inline constexpr const char* kVornikIDStatusDeviceUnlockedSinceBootKey = "DeviceUnlockedSinceBoot";
inline constexpr const char* kVornikIDStatusNextActionTimeKey = "NextActionTime";
inline constexpr const char* kVornikIDStatusAccountStateKey = "AccountState";
inline constexpr const char* kVornikIDStatusNextFetchAttemptKey = "NextFetchAttempt";
// Same text as kVornikIDMetaInfoAccountRequiresUserActionKey, so the flag has one name in the
// settings and in the report.
inline constexpr const char* kVornikIDStatusAccountRequiresUserActionKey = "AccountRequiresUserAction";

// Errors.
inline constexpr const char* YBIdentityErrorDomain = "YBIdentityErrorDomain";
// A code has meaning only within its domain, so compare the domain before the number.
inline constexpr const char* YBXMLErrorDomain = "YBXMLErrorDomain";
// The platform's status-code domain (keychain and certificate steps).
inline constexpr const char* kVornikIDStatusCodeErrorDomain = "KchStatusCodeErrorDomain";

// Two numbers carry two names each: -101 is both kYBIdentityVornikIDInvalidAccountOrPasswordErr
// and kYBIdentityAuthenticationFailedErr, and -102 is both
// kYBIdentityVornikIDAccountLogonDisabledErr and kYBIdentityAuthenticationDisabledErr. A switch
// cannot list both names of a pair as cases, and a received number does not tell which name the
// sender used. Between -99 and -114 only -109 is unassigned.
enum YBIdentityErrorCode : int64_t {
    kYBIdentityVornikIDUnknownError = -100,
    kYBIdentityInvalidParametersErr = -99,
    // This code and the next lie outside the -99 to -114 block, so a range test on that block
    // misses them.
    kYBIdentityCertificateDoesNotContainRequestedValueErr = -10,
    kYBIdentityAgentCommunicationFailure = -11,
    kYBIdentityVornikIDInvalidAccountOrPasswordErr = -101,
    kYBIdentityVornikIDAccountLogonDisabledErr = -102,
    kYBIdentityVornikIDServerCannotBeReachedErr = -103,
    kYBIdentityVornikIDServerProtocolErr = -104,
    kYBIdentityVornikIDServerNoLongerSupportedErr = -105,
    kYBIdentityVornikIDNoCertificateForAccountErr = -106,
    kYBIdentityVornikIDNoAccounts = -107,
    kYBIdentityUnknownAccountErr = -108,
    kYBIdentityAuthenticationFailedErr = -101,
    kYBIdentityAuthenticationDisabledErr = -102,
    kYBIdentityVornikIDValidationRecordCorruptErr = -110,
    kYBIdentityVornikIDValidationRecordBadVersionErr = -111,
    kYBIdentityVornikIDValidationRecordValidAsOfNotCurrentErr = -112,
    kYBIdentityVornikIDValidationRecordTrustNotEstablishedErr = -113,
    kYBIdentityUnsupportedFeatureOnThisDeviceErr = -114,
};

// Account statuses (VornikIDCheckAccount).
enum VornikIDAccountStatus : int64_t {
    // Negative statuses name something missing, unreadable or rejected. Positive ones do not all
    // mean that nothing is left to do: 3 and 4 ask for a renewal, 5 for a new validation record,
    // and 10 is still pending. A test for status > 0 is therefore not a test for OK.
    kVornikIDAccountStatusNoEncodedDSID = -6,
    kVornikIDAccountStatusPasswordInaccessibleInKeychain = -5,
    kVornikIDAccountStatusPasswordInvalid = -4,
    kVornikIDAccountStatusNoCertificate = -3,
    kVornikIDAccountStatusCertificateRevoked = -2,
    kVornikIDAccountStatusCertificateExpired = -1,
    // Zero, so a zero-initialised status reads as unknown and not as OK.
    kVornikIDAccountStatusUnknown = 0,
    kVornikIDAccountStatusCertificateOK = 1,
    kVornikIDAccountStatusCertificateAssumedOK = 2,
    kVornikIDAccountStatusCertificateShouldBeRenewed = 3,
    kVornikIDAccountStatusCertificateMustBeRenewed = 4,
    kVornikIDAccountStatusValidationRecordNeedsToBeUpdated = 5,
    // The values jump from 5 to 10 and start below zero, so they cannot serve as array indexes.
    kVornikIDAccountStatusCertificatePending = 10,
};
