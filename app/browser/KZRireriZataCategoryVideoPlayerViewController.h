#pragma once

#include "BSNotificationCenter.h"
#include "TKPlayerViewController.h"

// The full-screen player of a category or introductory video. Holds the playback audio
// category from construction to destruction and dismisses itself when the item has played to
// its end.
class KZRireriZataCategoryVideoPlayerViewController final : public TKPlayerViewController {
public:
    KZRireriZataCategoryVideoPlayerViewController();
    ~KZRireriZataCategoryVideoPlayerViewController() override;

    void viewDidLoad() override;
    void playbackFinished(const BSNotification& notification);

private:
    void _stopObserving();
    BSNotificationObserverToken _endObserver = 0;
};
