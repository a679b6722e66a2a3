#pragma once

#include "BSError.h"
#include "BSValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSHealthStore;

// Application settings in the health store's key-value defaults. Completions and callbacks
// run on a queue of the store; callers move to the main queue themselves. Keeps no copy.
class KZUserDefaults {
public:
    using Completion = std::function<void(bool success, const BSErrorRef& error)>;
    using Callback = std::function<void(const std::optional<BSValue>& value, const BSErrorRef& error)>;

    explicit KZUserDefaults(std::shared_ptr<QSHealthStore> healthStore);
    virtual ~KZUserDefaults() = default;

    virtual void setValue(const BSValue& value, const std::string& key, Completion completion);
    // Nothing is asked without a callback.
    virtual void valueForKey(const std::string& key, Callback callback);

    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    void setHealthStore(std::shared_ptr<QSHealthStore> healthStore) { _healthStore = std::move(healthStore); }

private:
    std::shared_ptr<QSHealthStore> _healthStore;
};
