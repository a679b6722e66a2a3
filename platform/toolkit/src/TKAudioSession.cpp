/*
 * Keeps one process-wide record of the audio category and of whether the session is active. Both
 * are read and written under the same mutex, so threads may share the instance; nothing here
 * reaches an audio device.
 */
#include "TKAudioSession.h"

const TKAudioSessionCategory TKAudioSessionCategoryAmbient = "TKAudioSessionCategoryAmbient";
const TKAudioSessionCategory TKAudioSessionCategorySoloAmbient = "TKAudioSessionCategorySoloAmbient";
const TKAudioSessionCategory TKAudioSessionCategoryPlayback = "TKAudioSessionCategoryPlayback";

TKAudioSession& TKAudioSession::sharedInstance()
{
    static TKAudioSession session;
    return session;
}

TKAudioSessionCategory TKAudioSession::category() const
{
    std::lock_guard lock(_mutex);
    return _category;
}

// Accepts only the three categories defined above. Any other value leaves the current category as
// it was and fills in the error, if the caller passed a place for it.
bool TKAudioSession::setCategory(const TKAudioSessionCategory& category, BSErrorRef* error)
{
    if (category != TKAudioSessionCategoryAmbient && category != TKAudioSessionCategorySoloAmbient
        && category != TKAudioSessionCategoryPlayback) {
        if (error) {
            *error = std::make_shared<const BSError>("TKAudioSessionErrorDomain", 1,
                BSValue::dictionary(
                    {{BSLocalizedDescriptionKey, BSValue("Unknown audio session category " + category)}}));
        }
        return false;
    }
    std::lock_guard lock(_mutex);
    _category = category;
    return true;
}

bool TKAudioSession::isActive() const
{
    std::lock_guard lock(_mutex);
    return _active;
}

// Only records the flag, so it returns true each time and ignores the error argument.
bool TKAudioSession::setActive(bool active, BSErrorRef*)
{
    std::lock_guard lock(_mutex);
    _active = active;
    return true;
}
