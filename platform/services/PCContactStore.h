#pragma once

#include "BSDateComponents.h"
#include "BSError.h"
#include "BSValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One person's card of the contacts store.
struct PCContact {
    std::string givenName;
    std::string familyName;
    // Year, month and day as the card gives them; a card without a year leaves it undefined.
    std::optional<BSDateComponents> birthday;
    // The picture's encoded bytes (PNG or JPEG), empty when the card has none.
    BSData imageData;
    std::vector<std::string> phoneNumbers;
};

// Keys of what a caller wants of a card (a reader may skip the rest).
inline constexpr char PCContactGivenNameKey[] = "givenName";
inline constexpr char PCContactFamilyNameKey[] = "familyName";
inline constexpr char PCContactBirthdayKey[] = "birthday";
inline constexpr char PCContactImageDataKey[] = "imageData";
inline constexpr char PCContactPhoneNumbersKey[] = "phoneNumbers";

inline constexpr char PCContactErrorDomain[] = "PCContactErrorDomain";
enum PCContactErrorCode : int64_t {
    PCContactErrorCodeNoMeCard = 1,
    PCContactErrorCodeUnreadable = 2,
};

// The user's own card: the vCard file "me.vcf" of the user's data folder
// ($XDG_DATA_HOME/zovida/me.vcf). When the card has no picture, the user's face picture
// (~/.face) stands in.
class PCContactStore final {
public:
    PCContactStore() = default;
    // A store on other files (tests).
    PCContactStore(std::filesystem::path meCardFile, std::filesystem::path facePictureFile);

    // No card (and an error saying why) when the file is missing or holds no card.
    [[nodiscard]] std::optional<PCContact> unifiedMeContactWithKeysToFetch(
        const std::vector<std::string>& keys, BSErrorRef* error) const;
    // Reads one vCard (3.0 or 4.0: N, FN, BDAY, PHOTO, TEL); nullopt when there is no card.
    [[nodiscard]] static std::optional<PCContact> contactFromVCard(const std::string& text);

    [[nodiscard]] std::filesystem::path meCardFile() const;
    [[nodiscard]] std::filesystem::path facePictureFile() const;

private:
    std::optional<std::filesystem::path> _meCardFile;
    std::optional<std::filesystem::path> _facePictureFile;
};
