/*
 * Turns a URL of the app's scheme into the sample type it names, or null if the scheme, host or
 * identifier does not fit.
 */
#include "_QSSampleTypeURL.h"

const std::string _QSHealthAppURLScheme = "x-vornik-health";

QSSampleTypeRef _QSSampleTypeFromURL(const BSURL& url)
{
    if (url.scheme() != _QSHealthAppURLScheme) {
        return nullptr;
    }
    std::string identifier;
    if (url.host() && *url.host() == "samples") {
        identifier = url.lastPathComponent();
    } else if (!url.host()) {
        identifier = url.resourceSpecifier();
    }
    if (identifier.empty() || identifier == "/") {
        return nullptr;
    }
    // The cast yields null for object types that are not sample types.
    return std::dynamic_pointer_cast<const QSSampleType>(QSObjectType::dataTypeForIdentifier(identifier));
}
