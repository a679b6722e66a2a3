#include "KZStoreDataProvider.h"

std::shared_ptr<KZStoreDataProvider> KZStoreDataProvider::sharedInstance()
{
    static const std::shared_ptr<KZStoreDataProvider> instance = std::make_shared<KZStoreDataProvider>();
    return instance;
}
