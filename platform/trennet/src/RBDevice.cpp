/*
 * Builds the text by which this machine introduces itself to the server. The model name is read
 * once, when the shared instance is created, while the system version is fetched for each
 * description.
 */
#include "RBDevice.h"

#include "BSNoDestructor.h"
#include "SVSystemVersion.h"

#include <fstream>
#include <sys/utsname.h>

namespace {

std::string readFirstLine(const char* path)
{
    std::ifstream file(path);
    // Stays empty when the file cannot be opened, which sends the constructor to its fallback.
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string clean(std::string text)
{
    // The description's fields are separated by ";" and framed by "<" ">".
    for (char& c : text) {
        // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so
        // less than 0x20.
        if (c == '<' || c == '>' || c == ';' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

} // namespace

const RBDevice& RBDevice::currentDevice()
{
    static const BSNoDestructor<RBDevice> device;
    return *device;
}

RBDevice::RBDevice()
{
    _modelName = readFirstLine("/sys/devices/virtual/dmi/id/product_name");
    if (_modelName.empty()) {
        utsname name{};
        _modelName = uname(&name) == 0 ? std::string(name.machine) : "PC";
    }
    _modelName = clean(_modelName);
}

std::string RBDevice::serverFriendlyDescription() const
{
    const SVSystemVersion version = SVCopySystemVersion();
    return "<" + _modelName + "> <" + clean(version.productName) + ";" + clean(version.productVersion) + ";"
        + clean(version.productBuildVersion) + "> <$(BundleIdentifier)/" + kRBFrameworkVersion + ">";
}
