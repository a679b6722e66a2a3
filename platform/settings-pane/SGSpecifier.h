#pragma once

#include "BSValue.h"

#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class BSBundle;
class SGSpecifier;
class TKImage;
using SGSpecifierRef = std::shared_ptr<SGSpecifier>;

// What a row shows.
enum SGCellType : int64_t {
    SGGroupCell = 0,
    SGLinkCell = 1,
    SGSwitchCell = 6,
};

// Row property keys the settings host reads.
inline constexpr char SGFooterTextGroupKey[] = "footerText";
inline constexpr char SGBundleIconPathKey[] = "iconImage";
inline constexpr char SGLazyIconAppID[] = "appIDForLazyIcon";
inline constexpr char SGLazyIconLoading[] = "useLazyIcons";

// One row (or group) of a settings screen. A switch row reports flips through its setter and
// shows the state its getter answers; both are called on the main thread with the row itself,
// and only while the row's target is alive. A link row opens its detail class, a controller
// class registered by name (SGRegisterControllerClass), handing it the row.
class SGSpecifier final : public std::enable_shared_from_this<SGSpecifier> {
public:
    using Setter = std::function<void(const BSValue& value, const SGSpecifierRef& specifier)>;
    using Getter = std::function<BSValue(const SGSpecifierRef& specifier)>;

    [[nodiscard]] static SGSpecifierRef groupSpecifierWithName(const std::string& name);
    [[nodiscard]] static SGSpecifierRef emptyGroupSpecifier();
    // A row without target (a link row).
    [[nodiscard]] static SGSpecifierRef preferenceSpecifierNamed(const std::string& name, std::nullptr_t target,
        std::nullptr_t set, std::nullptr_t get, const std::string& detail, SGCellType cell, std::nullptr_t edit);
    // A row whose setter and getter are members of its target; the target is held weakly.
    template <class T>
    [[nodiscard]] static SGSpecifierRef preferenceSpecifierNamed(const std::string& name,
        const std::shared_ptr<T>& target, void (T::*set)(const BSValue&, const SGSpecifierRef&),
        BSValue (T::*get)(const SGSpecifierRef&), const std::string& detail, SGCellType cell, std::nullptr_t edit)
    {
        auto specifier = preferenceSpecifierNamed(name, nullptr, nullptr, nullptr, detail, cell, edit);
        std::weak_ptr<T> weakTarget = target;
        specifier->_target = target;
        if (set)
            specifier->_setter = [weakTarget, set](const BSValue& value, const SGSpecifierRef& row) {
                if (auto strong = weakTarget.lock()) ((*strong).*set)(value, row);
            };
        if (get)
            specifier->_getter = [weakTarget, get](const SGSpecifierRef& row) {
                auto strong = weakTarget.lock();
                return strong ? ((*strong).*get)(row) : BSValue();
            };
        return specifier;
    }

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] SGCellType cellType() const { return _cellType; }
    [[nodiscard]] const std::string& detailControllerClass() const { return _detail; }
    void setDetailControllerClass(const std::string& name) { _detail = name; }
    [[nodiscard]] std::shared_ptr<void> target() const { return _target.lock(); }

    // Any value; a missing key answers an empty std::any.
    void setProperty(std::any value, const std::string& key);
    [[nodiscard]] const std::any& propertyForKey(const std::string& key) const;
    // The property as T, or nullptr when it is missing or of another type.
    template <class T> [[nodiscard]] const T* property(const std::string& key) const
    {
        return std::any_cast<T>(&propertyForKey(key));
    }
    void removePropertyForKey(const std::string& key) { _properties.erase(key); }

    // Loads the row's icon, named by SGBundleIconPathKey, from the bundle's images.
    void setupIconImageWithBundle(const std::shared_ptr<BSBundle>& bundle);
    [[nodiscard]] const std::shared_ptr<TKImage>& iconImage() const { return _icon; }
    void setIconImage(std::shared_ptr<TKImage> image) { _icon = std::move(image); }

    // The host's calls: the getter's answer (false without one) and a reported flip.
    [[nodiscard]] BSValue performGetter();
    void performSetter(const BSValue& value);
    [[nodiscard]] bool hasSetter() const { return bool(_setter); }

private:
    std::string _name;
    SGCellType _cellType = SGGroupCell;
    std::string _detail;
    std::weak_ptr<void> _target;
    Setter _setter;
    Getter _getter;
    std::map<std::string, std::any> _properties;
    std::shared_ptr<TKImage> _icon;
};
