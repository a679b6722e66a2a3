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

// Property keys of _fetchDevicesMatchingProperty.
inline constexpr char QSDevicePropertyKeyName[] = "name";
inline constexpr char QSDevicePropertyKeyManufacturer[] = "manufacturer";
inline constexpr char QSDevicePropertyKeyModel[] = "model";
inline constexpr char QSDevicePropertyKeyHardwareVersion[] = "hardware";
inline constexpr char QSDevicePropertyKeyFirmwareVersion[] = "firmware";
inline constexpr char QSDevicePropertyKeySoftwareVersion[] = "software";
inline constexpr char QSDevicePropertyKeyLocalIdentifier[] = "local_identifier";
inline constexpr char QSDevicePropertyKeyUDIDeviceIdentifier[] = "udi_device_identifier";
