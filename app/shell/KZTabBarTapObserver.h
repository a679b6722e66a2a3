#pragma once

// Told when the user taps the tab of this (already selected) screen again.
class KZTabBarTapObserver {
public:
    virtual ~KZTabBarTapObserver() = default;
    virtual void didTapTabBarIcon() = 0;
};
