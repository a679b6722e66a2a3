/*
 * Builds the specifiers that describe settings rows and groups, and holds their loosely typed
 * properties. The factories fill in name, detail and cell type, and callers add the rest through
 * setProperty. The icon path is itself a property, so it has to be set before
 * setupIconImageWithBundle runs.
 */
#include "SGSpecifier.h"

#include "BSBundle.h"
#include "TKImage.h"

SGSpecifierRef SGSpecifier::groupSpecifierWithName(const std::string& name)
{
    auto specifier = std::make_shared<SGSpecifier>();
    specifier->_name = name;
    specifier->_cellType = SGGroupCell;
    return specifier;
}

SGSpecifierRef SGSpecifier::emptyGroupSpecifier() { return groupSpecifierWithName(std::string()); }

SGSpecifierRef SGSpecifier::preferenceSpecifierNamed(const std::string& name, std::nullptr_t, std::nullptr_t,
    std::nullptr_t, const std::string& detail, SGCellType cell, std::nullptr_t)
{
    auto specifier = std::make_shared<SGSpecifier>();
    specifier->_name = name;
    specifier->_detail = detail;
    specifier->_cellType = cell;
    return specifier;
}

void SGSpecifier::setProperty(std::any value, const std::string& key)
{
    // An empty value removes the key, so reading it afterwards gives the same empty result as a
    // key that was never set.
    if (!value.has_value()) {
        _properties.erase(key);
        return;
    }
    _properties[key] = std::move(value);
}

const std::any& SGSpecifier::propertyForKey(const std::string& key) const
{
    // Static because the method returns a reference, and a miss needs an object that outlives the
    // call.
    static const std::any none;
    auto found = _properties.find(key);
    return found == _properties.end() ? none : found->second;
}

void SGSpecifier::setupIconImageWithBundle(const std::shared_ptr<BSBundle>& bundle)
{
    const auto* name = property<std::string>(SGBundleIconPathKey);
    if (!name || name->empty() || !bundle) return;
    if (auto path = bundle->pathForResource("images/" + *name, "png")) _icon = TKImage::imageWithContentsOfFile(*path);
}

BSValue SGSpecifier::performGetter()
{
    if (!_getter) return BSValue(false);
    // shared_from_this needs a specifier already owned by a shared_ptr, as the factories return;
    // otherwise it throws.
    return _getter(shared_from_this());
}

void SGSpecifier::performSetter(const BSValue& value)
{
    if (_setter) _setter(value, shared_from_this());
}
