/*
 * Fixes the key texts of sample metadata in one place, so that code writing an entry and code
 * looking it up share one spelling. A key's text is its constant's name without "MetadataKey":
 * QSMetadataKeyLapLength gives "QSLapLength". The two constants for the private flag break that
 * pattern. Being inline constexpr, the arrays can be defined in a header that many sources include
 * and still be one object each.
 */
#pragma once

// Keys of sample metadata (a BSValue dictionary). Values: strings, numbers, booleans or dates.
inline constexpr char QSMetadataKeyWasUserEntered[] = "QSWasUserEntered";
inline constexpr char QSMetadataKeyMenstrualCycleStart[] = "QSMenstrualCycleStart";
inline constexpr char QSMetadataKeySexualActivityProtectionUsed[] = "QSSexualActivityProtectionUsed";
inline constexpr char QSMetadataKeySwimmingStrokeStyle[] = "QSSwimmingStrokeStyle";
inline constexpr char QSMetadataKeySwimmingLocationType[] = "QSSwimmingLocationType";
inline constexpr char QSMetadataKeyWeatherTemperature[] = "QSWeatherTemperature";
inline constexpr char QSMetadataKeyWeatherHumidity[] = "QSWeatherHumidity";
inline constexpr char QSMetadataKeyWeatherCondition[] = "QSWeatherCondition";
inline constexpr char QSMetadataKeyWasTakenInLab[] = "QSWasTakenInLab";
inline constexpr char QSMetadataKeyTimeZone[] = "QSTimeZone";
inline constexpr char QSMetadataKeyLapLength[] = "QSLapLength";
inline constexpr char QSMetadataKeyIndoorWorkout[] = "QSIndoorWorkout";
inline constexpr char QSMetadataKeyHeartRateSensorLocation[] = "QSHeartRateSensorLocation";
inline constexpr char QSMetadataKeyGroupFitness[] = "QSGroupFitness";
inline constexpr char QSMetadataKeyCoachedWorkout[] = "QSCoachedWorkout";
inline constexpr char QSMetadataKeyBodyTemperatureSensorLocation[] = "QSBodyTemperatureSensorLocation";
inline constexpr char QSMetadataKeyDeviceSerialNumber[] = "QSDeviceSerialNumber";
inline constexpr char QSMetadataKeyExternalUUID[] = "QSExternalUUID";
inline constexpr char QSMetadataKeyFoodType[] = "QSFoodType";
inline constexpr char QSMetadataKeyDigitalSignature[] = "QSDigitalSignature";
inline constexpr char QSMetadataKeyReferenceRangeLowerLimit[] = "QSReferenceRangeLowerLimit";
inline constexpr char QSMetadataKeyReferenceRangeUpperLimit[] = "QSReferenceRangeUpperLimit";
// Private: the sample is hidden from other apps.
inline constexpr char _QSMetadataKeyIsPrivate[] = "_QSPrivateMetadataKeyIsPrivate";
// Same text as _QSMetadataKeyIsPrivate, so an entry set under either name is found under the
// other. Change both together, or a sample marked through one would not read as private through
// the other.
inline constexpr char QSMetadataKeyIsPrivate[] = "_QSPrivateMetadataKeyIsPrivate";
