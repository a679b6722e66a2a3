#pragma once

#include <memory>
#include <optional>
#include <string>

// The few platform facts and names the shell needs that the health store does not offer
// (yet): whether the first-run flow is due, telephony, internal installs, the application's
// own URL scheme and activity type (the store layer's, under the shell's names). Kept in one
// place so that the store's own versions replace them here and nowhere else.
namespace KZShellPlatform {

// The application's own URL scheme ("x-vornik-health").
extern const std::string& HealthAppScheme;
// Activity type of every user activity the application makes.
extern const std::string& HealthAppActivityType;
// User-info key of an activity that names a data type by its type code.
extern const std::string& SampleTypeActivityKey;

// The platform's behaviour flags of the health profile (_QSBehavior); tests override them.
[[nodiscard]] bool shouldShowPallow();
[[nodiscard]] bool hasTelephonyCapability();
[[nodiscard]] bool isVornikInternalInstall();
void disableSkipPallow();
void disableForcePallow();
// Marks the first-run flow as done: for the rest of the process and in the profile's
// behaviour settings.
void setPallowCompleted();

void _setShouldShowPallow(std::optional<bool> value);
void _setHasTelephonyCapability(std::optional<bool> value);
void _setIsVornikInternalInstall(std::optional<bool> value);

} // namespace KZShellPlatform
