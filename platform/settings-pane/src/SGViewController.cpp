/*
 * Maps class names to controller factories for the whole process, and hands a specifier to either
 * kind of settings controller. Registering, removing and looking up share one mutex. A name must
 * be registered before SGMakeController can build it; an unknown name gives null.
 */
#include "SGViewController.h"

#include "SGListController.h"

#include <map>
#include <mutex>

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, SGControllerFactory>& registry()
{
    // Built on first use, so static initialisers in other source files can register whatever order
    // they run in.
    static std::map<std::string, SGControllerFactory> factories;
    return factories;
}

} // namespace

void SGRegisterControllerClass(const std::string& name, SGControllerFactory factory)
{
    std::lock_guard lock(registryMutex());
    registry()[name] = std::move(factory);
}

void SGUnregisterControllerClass(const std::string& name)
{
    std::lock_guard lock(registryMutex());
    registry().erase(name);
}

std::shared_ptr<TKViewController> SGMakeController(const std::string& name)
{
    SGControllerFactory factory;
    {
        std::lock_guard lock(registryMutex());
        auto found = registry().find(name);
        if (found == registry().end()) return nullptr;
        // Copied so that the factory runs after the lock is released; one that registers or makes
        // another controller would otherwise deadlock on this non-recursive mutex.
        factory = found->second;
    }
    return factory();
}

void SGSetControllerSpecifier(const std::shared_ptr<TKViewController>& controller, const SGSpecifierRef& specifier)
{
    if (auto list = std::dynamic_pointer_cast<SGListController>(controller))
        list->setSpecifier(specifier);
    else if (auto plain = std::dynamic_pointer_cast<SGViewController>(controller))
        plain->setSpecifier(specifier);
}
