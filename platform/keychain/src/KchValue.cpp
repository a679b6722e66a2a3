/*
 * Reads a variant-backed value by type, returning null when another alternative is held. Keys and
 * certificates come back as shared owners.
 */
#include "KchTypes.h"

std::shared_ptr<const KchKey> KchValue::keyValue() const
{
    if (auto key = std::get_if<std::shared_ptr<const KchKey>>(&_storage)) {
        return *key;
    }
    return nullptr;
}

std::shared_ptr<const KchCertificate> KchValue::certificateValue() const
{
    if (auto certificate = std::get_if<std::shared_ptr<const KchCertificate>>(&_storage)) {
        return *certificate;
    }
    return nullptr;
}

// The raw pointer does not extend the array's lifetime: it stays valid while some shared owner of
// the array remains.
const KchArray* KchValue::arrayValue() const
{
    auto array = std::get_if<std::shared_ptr<KchArray>>(&_storage);
    return array ? array->get() : nullptr;
}

const KchDictionary* KchValue::dictionaryValue() const
{
    auto dictionary = std::get_if<std::shared_ptr<KchDictionary>>(&_storage);
    return dictionary ? dictionary->get() : nullptr;
}
