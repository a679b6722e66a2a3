#pragma once

#include <memory>

// The process-wide provider of suggested store apps for the sources tab. Its catalogue and
// asset download belong to the sources subsystem; the shell only makes and keeps it.
class KZStoreDataProvider final {
public:
    [[nodiscard]] static std::shared_ptr<KZStoreDataProvider> sharedInstance();
};
