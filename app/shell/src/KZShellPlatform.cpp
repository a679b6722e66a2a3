#include "KZShellPlatform.h"

#include "BSValue.h"
#include "TKUserActivity.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace KZShellPlatform {

const std::string HealthAppScheme = "x-vornik-health";
const std::string HealthAppActivityType = "com.vornik.health.activity";
const std::string SampleTypeActivityKey = "QSSampleTypeActivityKey";

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<bool> pallow;
    std::optional<bool> telephony;
    std::optional<bool> internal;
    bool pallowCompleted = false;
};

Overrides& overrides()
{
    static Overrides o;
    return o;
}

bool envFlag(const char* name, bool fallback)
{
    const char* raw = std::getenv(name);
    if (!raw || !*raw) {
        return fallback;
    }
    std::string v(raw);
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "1" || v == "yes" || v == "true") return true;
    if (v == "0" || v == "no" || v == "false") return false;
    return fallback;
}

}  // namespace

bool shouldShowPallow()
{
    std::lock_guard lock(overrides().mutex);
    if (overrides().pallowCompleted) return false;
    return overrides().pallow.value_or(envFlag("ZOVIDA_FIRST_RUN_DUE", false));
}

bool hasTelephonyCapability()
{
    std::lock_guard lock(overrides().mutex);
    return overrides().telephony.value_or(envFlag("ZOVIDA_TELEPHONY", true));
}

bool isVornikInternalInstall()
{
    std::lock_guard lock(overrides().mutex);
    return overrides().internal.value_or(envFlag("ZOVIDA_INTERNAL_INSTALL", false));
}

// Skip and force switches of internal builds have no counterpart here.
void disableSkipPallow() {}
void disableForcePallow() {}

void setPallowCompleted()
{
    std::lock_guard lock(overrides().mutex);
    overrides().pallowCompleted = true;
}

void _setShouldShowPallow(std::optional<bool> value)
{
    std::lock_guard lock(overrides().mutex);
    overrides().pallow = value;
    overrides().pallowCompleted = false;
}

void _setHasTelephonyCapability(std::optional<bool> value)
{
    std::lock_guard lock(overrides().mutex);
    overrides().telephony = value;
}

void _setIsVornikInternalInstall(std::optional<bool> value)
{
    std::lock_guard lock(overrides().mutex);
    overrides().internal = value;
}

QSSampleTypeRef sampleTypeFromURL(const BSURL& url)
{
    if (url.scheme() != HealthAppScheme) {
        return nullptr;
    }
    std::string identifier;
    if (url.host() && *url.host() == "samples") {
        identifier = url.lastPathComponent();
    } else if (!url.host()) {
        identifier = url.resourceSpecifier();
    }
    if (identifier.empty() || identifier == "/") {
        return nullptr;
    }
    return std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeForIdentifier(identifier));
}

std::shared_ptr<TKUserActivity> createActivityForSampleType(const QSSampleTypeRef& sampleType)
{
    auto activity = std::make_shared<TKUserActivity>(HealthAppActivityType);
    if (sampleType) {
        activity->setUserInfo(BSValue::dictionary({{SampleTypeActivityKey, BSValue(sampleType->code())}}));
    }
    return activity;
}

}  // namespace KZShellPlatform
