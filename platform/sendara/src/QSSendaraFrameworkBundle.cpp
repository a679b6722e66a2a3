/*
 * Registers the framework's resource bundle on first use and finds localised strings and PNG
 * images in it.
 */
#include "QSSendaraFrameworkBundle.h"

#include "BSBundle.h"
#include "BSLocalizedString.h"
#include "TKImage.h"

#ifndef QS_SENDARA_RESOURCE_DIR
#define QS_SENDARA_RESOURCE_DIR ""
#endif

std::shared_ptr<BSBundle> QSSendaraFrameworkBundle()
{
    static const std::shared_ptr<BSBundle> bundle = BSBundle::registerBundle("Sendara", QS_SENDARA_RESOURCE_DIR);
    return bundle;
}

std::string QSSendaraLocalizedString(const std::string& key, const std::string& table)
{
    return BSLocalizedStringFromTableInBundle(key, table, QSSendaraFrameworkBundle());
}

std::shared_ptr<TKImage> QSSendaraImageNamed(const std::string& name)
{
    if (name.empty()) {
        return nullptr;
    }
    // The name "profile" is looked up as images/profile with the type png; a missing file gives
    // null, as an empty name does.
    const auto path = QSSendaraFrameworkBundle()->pathForResource("images/" + name, "png");
    return path ? TKImage::imageWithContentsOfFile(*path) : nullptr;
}
