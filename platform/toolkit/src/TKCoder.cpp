/*
 * Reads typed values by key from a dictionary, returning zero, false or an empty value when the
 * key is absent.
 */
#include "TKCoder.h"

// Input that isn't a dictionary is replaced by an empty one, so decoding then yields defaults. Use
// containsValueForKey() to tell a stored 0 from a missing key.
TKCoder::TKCoder(BSValue values)
    : _values(values.isDictionary() ? std::move(values) : BSValue::dictionary())
{
}

bool TKCoder::containsValueForKey(const std::string& key) const
{
    return _values.dictionaryPointer() && _values.dictionaryPointer()->contains(key);
}

int64_t TKCoder::decodeIntegerForKey(const std::string& key) const
{
    if (!containsValueForKey(key)) return 0;
    return _values.dictionaryPointer()->get(key).int64Value(0);
}

bool TKCoder::decodeBoolForKey(const std::string& key) const
{
    if (!containsValueForKey(key)) return false;
    return _values.dictionaryPointer()->get(key).boolValue(false);
}

double TKCoder::decodeDoubleForKey(const std::string& key) const
{
    if (!containsValueForKey(key)) return 0;
    return _values.dictionaryPointer()->get(key).doubleValue(0);
}

BSValue TKCoder::decodeObjectForKey(const std::string& key) const
{
    if (!containsValueForKey(key)) return BSValue();
    return _values.dictionaryPointer()->get(key);
}
