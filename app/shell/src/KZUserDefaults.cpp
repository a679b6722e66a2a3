/*
 * Stores and fetches default values by key through the shared health store, adapting the store's
 * callbacks to the ones this class offers.
 */
#include "KZUserDefaults.h"

#include "QSHealthStore.h"

KZUserDefaults::KZUserDefaults(std::shared_ptr<QSHealthStore> healthStore)
    : _healthStore(std::move(healthStore))
{
}

void KZUserDefaults::setValue(const BSValue& value, const std::string& key, Completion completion)
{
    _healthStore->setDefaultValue(value, key, [completion = std::move(completion)](bool, const BSErrorRef& error) {
        if (completion) {
            // Success is derived from the error alone; the flag the store passes is ignored.
            completion(error == nullptr, error);
        }
    });
}

void KZUserDefaults::valueForKey(const std::string& key, Callback callback)
{
    // Without a callback nobody could receive the value, so the store is not asked.
    if (!callback) {
        return;
    }
    _healthStore->getDefaultValueForKey(
        key, [callback = std::move(callback)](const std::optional<BSValue>& value, const BSErrorRef& error) {
            callback(value, error);
        });
}
