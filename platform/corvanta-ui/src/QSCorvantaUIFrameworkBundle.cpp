/*
 * Registers the framework's resource bundle on first use and looks up images in it by their bare
 * names.
 */
#include "QSCorvantaUIFrameworkBundle.h"

#include "BSBundle.h"
#include "TKImage.h"

#ifndef QS_CORVANTA_UI_RESOURCE_DIR
#define QS_CORVANTA_UI_RESOURCE_DIR ""
#endif

std::shared_ptr<BSBundle> QSCorvantaUIFrameworkBundle()
{
    static const std::shared_ptr<BSBundle> bundle = BSBundle::registerBundle("CorvantaUI", QS_CORVANTA_UI_RESOURCE_DIR);
    return bundle;
}

std::shared_ptr<TKImage> QSCorvantaUIImageNamed(const std::string& name)
{
    // An empty name or one with a slash gives nullptr without reaching the bundle.
    if (name.empty() || name.find('/') != std::string::npos) {
        return nullptr;
    }
    return TKImage::imageNamed("images/" + name, QSCorvantaUIFrameworkBundle());
}
