#pragma once

#include "BSError.h"

#include <memory>
#include <mutex>
#include <string>

using TKAudioSessionCategory = std::string;
extern const TKAudioSessionCategory TKAudioSessionCategoryAmbient; // "TKAudioSessionCategoryAmbient"
extern const TKAudioSessionCategory TKAudioSessionCategorySoloAmbient; // "TKAudioSessionCategorySoloAmbient"
extern const TKAudioSessionCategory TKAudioSessionCategoryPlayback; // "TKAudioSessionCategoryPlayback"

// The process's audio session: its category (what playback means next to other audio) and
// whether it is active. Without a sound system it only keeps the state.
class TKAudioSession final {
public:
    static TKAudioSession& sharedInstance();

    [[nodiscard]] TKAudioSessionCategory category() const;
    // False with `error` for an unknown category.
    [[nodiscard]] bool setCategory(const TKAudioSessionCategory& category, BSErrorRef* error = nullptr);
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool setActive(bool active, BSErrorRef* error = nullptr);

private:
    TKAudioSession() = default;
    mutable std::mutex _mutex;
    TKAudioSessionCategory _category = TKAudioSessionCategorySoloAmbient;
    bool _active = false;
};
