/*
 * Holds the shared audio session in the playback category while the video screen exists, and
 * dismisses the screen when an item has played to its end. The end observer is added once the view
 * has loaded and is removed at the end of playback or on destruction, whichever comes first.
 */
#include "KZRireriZataCategoryVideoPlayerViewController.h"

#include "TKAudioSession.h"

KZRireriZataCategoryVideoPlayerViewController::KZRireriZataCategoryVideoPlayerViewController()
{
    // Errors of the audio session are of no consequence to the video.
    (void)TKAudioSession::sharedInstance().setCategory(TKAudioSessionCategoryPlayback);
    (void)TKAudioSession::sharedInstance().setActive(true);
}

KZRireriZataCategoryVideoPlayerViewController::~KZRireriZataCategoryVideoPlayerViewController()
{
    _stopObserving();
    // As above: the video does without the audio session.
    (void)TKAudioSession::sharedInstance().setCategory(TKAudioSessionCategoryAmbient);
    (void)TKAudioSession::sharedInstance().setActive(false);
}

void KZRireriZataCategoryVideoPlayerViewController::viewDidLoad()
{
    TKPlayerViewController::viewDidLoad();
    // A second registration would overwrite the first token, and that observer could then no
    // longer be removed.
    if (_endObserver) return;
    auto self = std::static_pointer_cast<KZRireriZataCategoryVideoPlayerViewController>(shared_from_this());
    _endObserver = BSNotificationCenter::defaultCenter().addObserver(self,
        &KZRireriZataCategoryVideoPlayerViewController::playbackFinished, TKPlayerItemDidPlayToEndTimeNotification);
}

void KZRireriZataCategoryVideoPlayerViewController::playbackFinished(const BSNotification&)
{
    _stopObserving();
    dismissViewControllerAnimated(true);
}

void KZRireriZataCategoryVideoPlayerViewController::_stopObserving()
{
    // Zero means no observer, so the destructor may call this again after playbackFinished.
    if (!_endObserver) return;
    BSNotificationCenter::defaultCenter().removeObserver(_endObserver);
    _endObserver = 0;
}
