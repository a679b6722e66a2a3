/*
 * Gives the keychain and certificate calls their common vocabulary: status codes, a value that can
 * hold one of several kinds, and the strings used as dictionary keys and values. Callers fill a
 * KchDictionary with KchValue objects through implicit constructors, and readers ask for the kind
 * they expect and get null for another. Arrays and dictionaries nest, because a value can hold
 * either of them.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Declared only, since shared_ptr can name an incomplete type. This lets the key and certificate
// headers include this one without a cycle.
class KchKey;
class KchCertificate;

// Status of every keychain and certificate-services call.
using KchStatus = int32_t;
inline constexpr KchStatus errKchSuccess = 0;
inline constexpr KchStatus errKchParam = -50;
inline constexpr KchStatus errKchAllocate = -108;
inline constexpr KchStatus errKchDecode = -26275;
inline constexpr KchStatus errKchDuplicateItem = -25299;
inline constexpr KchStatus errKchItemNotFound = -25300;
inline constexpr KchStatus errKchInteractionNotAllowed = -25308;
inline constexpr KchStatus errKchMissingEntitlement = -34018;
inline constexpr KchStatus errKchIO = -36;
inline constexpr KchStatus errKchInternal = -26276;

using KchData = std::vector<uint8_t>;

// Declared ahead so the two aliases can name it while the class itself takes them as constructor
// arguments.
class KchValue;
using KchArray = std::vector<KchValue>;
using KchDictionary = std::map<std::string, KchValue>;

// One value of a query, an attribute set or a result: what keychain dictionaries hold.
class KchValue final {
public:
    // Holds std::monostate, the first alternative, so isNull() is true.
    KchValue() = default;
    KchValue(bool value)
        : _storage(value)
    {
    }
    // Without this overload a literal such as 2048 would be ambiguous between bool and int64_t. It
    // is widened, so integerValue() finds it.
    KchValue(int value)
        : _storage(int64_t(value))
    {
    }
    KchValue(int64_t value)
        : _storage(value)
    {
    }
    // Keeps string literals from turning into bool, which a pointer converts to more readily than
    // to std::string. The pointer must not be null.
    KchValue(const char* value)
        : _storage(std::string(value))
    {
    }
    KchValue(std::string value)
        : _storage(std::move(value))
    {
    }
    KchValue(KchData value)
        : _storage(std::move(value))
    {
    }
    // A null pointer still selects the key alternative, so isNull() is false for it.
    KchValue(std::shared_ptr<const KchKey> value)
        : _storage(std::move(value))
    {
    }
    KchValue(std::shared_ptr<const KchCertificate> value)
        : _storage(std::move(value))
    {
    }
    // The array moves to the heap because a variant cannot contain its own type by value. Copies
    // of this KchValue then share that one array.
    KchValue(KchArray value)
        : _storage(std::make_shared<KchArray>(std::move(value)))
    {
    }
    KchValue(KchDictionary value)
        : _storage(std::make_shared<KchDictionary>(std::move(value)))
    {
    }

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(_storage); }
    // Test the pointer before the value: a stored false gives a non-null pointer to false, and
    // null means another kind is held. The pointer refers into this object and lasts only while
    // the value is neither changed nor destroyed.
    [[nodiscard]] const bool* boolValue() const { return std::get_if<bool>(&_storage); }
    // Kinds are not converted: a value made from true or from "5" gives null here.
    [[nodiscard]] const int64_t* integerValue() const { return std::get_if<int64_t>(&_storage); }
    [[nodiscard]] const std::string* stringValue() const { return std::get_if<std::string>(&_storage); }
    [[nodiscard]] const KchData* dataValue() const { return std::get_if<KchData>(&_storage); }
    [[nodiscard]] std::shared_ptr<const KchKey> keyValue() const;
    [[nodiscard]] std::shared_ptr<const KchCertificate> certificateValue() const;
    [[nodiscard]] const KchArray* arrayValue() const;
    [[nodiscard]] const KchDictionary* dictionaryValue() const;

private:
    // std::monostate must stay first, as default construction picks the first alternative.
    std::variant<std::monostate, bool, int64_t, std::string, KchData, std::shared_ptr<const KchKey>,
        std::shared_ptr<const KchCertificate>, std::shared_ptr<KchArray>, std::shared_ptr<KchDictionary>>
        _storage;
};

// Keys of queries and attribute dictionaries.
inline constexpr const char* kKchClass = "class";
inline constexpr const char* kKchAttrKeyClass = "kcls";
inline constexpr const char* kKchAttrAccessGroup = "agrp";
inline constexpr const char* kKchAttrAccessible = "pdmn";
inline constexpr const char* kKchAttrLabel = "labl";
inline constexpr const char* kKchAttrAccount = "acct";
inline constexpr const char* kKchAttrService = "svce";
inline constexpr const char* kKchAttrDescription = "desc";
inline constexpr const char* kKchAttrIsPermanent = "perm";
inline constexpr const char* kKchAttrKeyType = "type";
inline constexpr const char* kKchAttrKeySizeInBits = "bsiz";
inline constexpr const char* kKchValueRef = "v_Ref";
inline constexpr const char* kKchValueData = "v_Data";
inline constexpr const char* kKchValuePersistentRef = "v_PersistentRef";
inline constexpr const char* kKchReturnRef = "r_Ref";
inline constexpr const char* kKchReturnData = "r_Data";
inline constexpr const char* kKchReturnPersistentRef = "r_PersistentRef";
inline constexpr const char* kKchReturnAttributes = "r_Attributes";
inline constexpr const char* kKchMatchLimit = "m_Limit";
inline constexpr const char* kKchMatchItemList = "m_ItemList";
// Key-pair generation parameters.
inline constexpr const char* kKchPrivateKeyAttrs = "private";
inline constexpr const char* kKchPublicKeyAttrs = "public";

// Values of kKchClass.
inline constexpr const char* kKchClassKey = "keys";
inline constexpr const char* kKchClassCertificate = "cert";
inline constexpr const char* kKchClassGenericPassword = "genp";
// Values of kKchAttrKeyClass.
inline constexpr const char* kKchAttrKeyClassPrivate = "1";
// Key classes are text, not numbers: a value made from this constant answers stringValue(), while
// integerValue() is null.
inline constexpr const char* kKchAttrKeyClassPublic = "0";
// Values of kKchAttrKeyType.
inline constexpr const char* kKchAttrKeyTypeRSA = "42";
// Values of kKchAttrAccessible.
inline constexpr const char* kKchAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kKchAttrAccessibleAfterFirstUnlock = "ck";
inline constexpr const char* kKchAttrAccessibleAlways = "dk";
// The device-only values are the plain ones with "u" added ("ak" and "aku"), so compare whole
// strings, as a prefix test would mix them up.
inline constexpr const char* kKchAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
inline constexpr const char* kKchAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
inline constexpr const char* kKchAttrAccessibleAlwaysThisDeviceOnly = "dku";
// Values of kKchMatchLimit.
inline constexpr const char* kKchMatchLimitOne = "m_LimitOne";
inline constexpr const char* kKchMatchLimitAll = "m_LimitAll";
