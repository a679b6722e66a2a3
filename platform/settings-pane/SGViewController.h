#pragma once

#include "SGSpecifier.h"
#include "TKViewController.h"

#include <functional>
#include <memory>
#include <string>

// A plain settings screen; the host hands it the row that opened it.
class SGViewController : public TKViewController {
public:
    [[nodiscard]] const SGSpecifierRef& specifier() const { return _specifier; }
    virtual void setSpecifier(SGSpecifierRef specifier) { _specifier = std::move(specifier); }

private:
    SGSpecifierRef _specifier;
};

// Settings screens by class name: a plug-in registers its screens when it is loaded, the host
// makes them by the names rows and information files give. A screen made by name is a
// TKViewController that takes its opening row through SGSetControllerSpecifier.
using SGControllerFactory = std::function<std::shared_ptr<TKViewController>()>;
void SGRegisterControllerClass(const std::string& name, SGControllerFactory factory);
void SGUnregisterControllerClass(const std::string& name);
// nullptr for a name nobody registered.
[[nodiscard]] std::shared_ptr<TKViewController> SGMakeController(const std::string& name);
// Hands a screen made by name the row that opened it (list screens and plain screens alike).
void SGSetControllerSpecifier(const std::shared_ptr<TKViewController>& controller, const SGSpecifierRef& specifier);

#define SG_REGISTER_CONTROLLER_CLASS(Class)                                                                            \
    static const bool _sgRegistered_##Class = [] {                                                                     \
        SGRegisterControllerClass(#Class, [] { return std::make_shared<Class>(); });                                   \
        return true;                                                                                                   \
    }()
