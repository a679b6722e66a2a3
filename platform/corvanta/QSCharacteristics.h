#pragma once

#include <cstdint>

// Values of the characteristics the store keeps.
enum QSBiologicalSex : int64_t {
    QSBiologicalSexNotSet = 0,
    QSBiologicalSexFemale = 1,
    QSBiologicalSexMale = 2,
    QSBiologicalSexOther = 3,
};

enum QSBloodType : int64_t {
    QSBloodTypeNotSet = 0,
    QSBloodTypeAPositive,
    QSBloodTypeANegative,
    QSBloodTypeBPositive,
    QSBloodTypeBNegative,
    QSBloodTypeABPositive,
    QSBloodTypeABNegative,
    QSBloodTypeOPositive,
    QSBloodTypeONegative,
};

enum QSFitzpatrickSkinType : int64_t {
    QSFitzpatrickSkinTypeNotSet = 0,
    QSFitzpatrickSkinTypeI,
    QSFitzpatrickSkinTypeII,
    QSFitzpatrickSkinTypeIII,
    QSFitzpatrickSkinTypeIV,
    QSFitzpatrickSkinTypeV,
    QSFitzpatrickSkinTypeVI,
};

enum QSWheelchairUse : int64_t {
    QSWheelchairUseNotSet = 0,
    QSWheelchairUseNo = 1,
    QSWheelchairUseYes = 2,
};

// The person's name as the health application keeps it: a dictionary of the two name keys
// under kQSTellavoreNameUserDefaultKey in the store's key-value defaults.
inline constexpr char kQSTellavoreNameUserDefaultKey[] = "TellavoreName";
inline constexpr char kQSTellavoreFirstNameUserDefaultKey[] = "FirstName";
inline constexpr char kQSTellavoreLastNameUserDefaultKey[] = "LastName";

// Property keys of _fetchDevicesMatchingProperty.
inline constexpr char QSDevicePropertyKeyName[] = "name";
inline constexpr char QSDevicePropertyKeyManufacturer[] = "manufacturer";
inline constexpr char QSDevicePropertyKeyModel[] = "model";
inline constexpr char QSDevicePropertyKeyHardwareVersion[] = "hardware";
inline constexpr char QSDevicePropertyKeyFirmwareVersion[] = "firmware";
inline constexpr char QSDevicePropertyKeySoftwareVersion[] = "software";
inline constexpr char QSDevicePropertyKeyLocalIdentifier[] = "local_identifier";
inline constexpr char QSDevicePropertyKeyUDIDeviceIdentifier[] = "udi_device_identifier";
