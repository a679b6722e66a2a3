#pragma once

class KZPortraitDataProvider;

// Told whenever what a provider shows may have changed; it re-reads what it shows.
class KZPortraitDataProviderObserver {
public:
    virtual ~KZPortraitDataProviderObserver() = default;
    virtual void dataProviderDidUpdateValues(KZPortraitDataProvider& provider) = 0;
};
