#include "OBProfileConnection.h"

#include "BSNoDestructor.h"
#include "JMHealthProfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

OBProfileConnection& OBProfileConnection::sharedConnection()
{
    static BSNoDestructor<OBProfileConnection> connection;
    return *connection;
}

bool OBProfileConnection::_allowed(const char* key) const
{
    std::lock_guard lock(_mutex);
    if (!_restrictions) {
        std::ifstream file(std::filesystem::path(JMHealthProfileDirectoryPath()) / OBRestrictionsFileName, std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        auto parsed = file ? BSValue::fromJSON(contents.str()) : std::nullopt;
        _restrictions = parsed && parsed->isDictionary() ? *parsed : BSValue::dictionary();
    }
    return _restrictions->get(key).asBool().value_or(true);
}

void OBProfileConnection::_reset()
{
    std::lock_guard lock(_mutex);
    _restrictions.reset();
}
