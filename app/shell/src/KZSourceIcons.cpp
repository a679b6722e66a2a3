/*
 * Picks the icon that stands for a data source, and makes the tinted and placeholder images it
 * needs. Applications get their icon from the app registry, preferred devices get a picture chosen
 * by product type, and the remaining sources share the Bluetooth image. Lookups fall back step by
 * step, so an unlisted model still gets a device picture. Source icons are held in statics for the
 * life of the process.
 */
#include "KZSourceIcons.h"

#include "BSFileManager.h"
#include "KZShellBundle.h"
#include "KZShellPlatform.h"
#include "QSAppImageManager.h"
#include "TKBezierPath.h"
#include "TKColor.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"
#include "TKScreen.h"

#include <map>

namespace {

TKColorRef tintColor() { return TKColor::colorWithRGBA(0.11, 0.494, 0.984, 1); }

const std::map<std::string, std::string>& deviceTable()
{
    static const std::map<std::string, std::string> table = {
        {"Phone7,1", "device_phone_plus"},
        {"Phone7,2", "device_phone"},
        {"Phone8,1", "device_phone"},
        {"Phone8,2", "device_phone_plus"},
        {"Phone8,4", "device_phone_small"},
        {"Phone9,1", "device_phone"},
        {"Phone9,2", "device_phone_plus"},
        {"Phone9,3", "device_phone"},
        {"Phone9,4", "device_phone_plus"},
        {"Player7,1", "device_media_player"},
        {"Watch1,1", "device_watch"},
        {"Watch1,2", "device_watch"},
        {"Watch2,3", "device_watch"},
        {"Watch2,4", "device_watch"},
    };
    return table;
}

// The five device pictures, each made once.
std::shared_ptr<TKImage> deviceImage(const std::string& name)
{
    // Built together on the first request. The names in deviceTable all appear in this list, so
    // the fallback below serves only a name added there and not here.
    static const std::map<std::string, std::shared_ptr<TKImage>> images = [] {
        std::map<std::string, std::shared_ptr<TKImage>> made;
        for (const char* n :
            {"device_phone", "device_phone_plus", "device_phone_small", "device_media_player", "device_watch"}) {
            made[n] = KZTintedImageNamed(std::string(n));
        }
        return made;
    }();
    auto it = images.find(name);
    return it == images.end() ? KZTintedImageNamed(name) : it->second;
}

std::shared_ptr<TKImage> sharedPlaceholder()
{
    // Drawn once, so the internal-install setting counts as it was at the first request; a later
    // override does not change this image.
    static const auto placeholder = KZPlaceholderImageWithSize(29, 29);
    return placeholder;
}

} // namespace

std::shared_ptr<TKImage> KZPlaceholderImageWithSize(TKFloat width, TKFloat height)
{
    const bool internal = KZShellPlatform::isVornikInternalInstall();
    return TKGraphicsImageWithSize(
        {width, height}, true, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
            // The image is opaque, so both branches paint the whole bounds before anything else.
            const TKRect bounds{{0, 0}, {width, height}};
            if (internal) {
                context.setFillColor(TKColor::colorWithRGBA(0.8, 0.8, 0.8, 1));
                TKBezierPath::bezierPathWithRect(bounds).fill();
                context.setStrokeColor(TKColor::colorWithRGBA(0.9, 0.1, 0.1, 1));
                TKBezierPath cross;
                cross.moveToPoint({0, 0});
                cross.addLineToPoint({width, height});
                cross.moveToPoint({width, 0});
                cross.addLineToPoint({0, height});
                cross.stroke();
            } else {
                context.setFillColor(TKColor::whiteColor());
                TKBezierPath::bezierPathWithRect(bounds).fill();
                context.setFillColor(tintColor());
                // A quarter of the width: for 29 by 29 the radius is 7.25, and the dot is 14.5
                // across with its box starting at (7.25, 7.25).
                const TKFloat radius = width / 4;
                TKBezierPath::bezierPathWithOvalInRect(
                    {{width / 2 - radius, height / 2 - radius}, {2 * radius, 2 * radius}})
                    .fill();
            }
        });
}

std::shared_ptr<TKImage> KZTintedImageNamed(const std::optional<std::string>& name)
{
    if (!name) return sharedPlaceholder();
    // A name without an image and a failed tint both end in the placeholder, so a caller cannot
    // tell them from a missing name.
    auto image = KZImageNamed(*name);
    auto tinted = image ? image->imageWithTintColor(tintColor()) : nullptr;
    return tinted ? tinted : sharedPlaceholder();
}

std::shared_ptr<TKImage> KZBluetoothSharingImage()
{
    static const auto image = KZTintedImageNamed(std::string("bluetooth_sharing"));
    return image;
}

std::shared_ptr<TKImage> KZImageForSource(const std::optional<QSSource>& source)
{
    // An absent source gives null; the placeholder is not used for it.
    if (!source) return nullptr;
    if (source->_isApplication()) {
        static std::map<std::string, std::shared_ptr<TKImage>> icons; // main thread only
        const std::string& identifier = source->bundleIdentifier();
        if (auto it = icons.find(identifier); it != icons.end()) return it->second;
        auto manager = QSAppImageManager::sharedImageManager();
        std::shared_ptr<TKImage> icon;
        // The identifier names a folder of the registry: only a well-formed one is looked up.
        if (BSFileManager::isValidApplicationID(identifier)) {
            icon = TKImage::imageWithContentsOfFile(manager->registryDirectory() / identifier / "icon.png");
        }
        // Covers a malformed identifier as well as an icon that could not be loaded. The default
        // icon is cached like a real one, so an icon file that appears later is not seen in this
        // run.
        if (!icon) icon = manager->defaultAppIcon();
        icons[identifier] = icon;
        return icon;
    }
    if (!source->_isPreferredSource()) return KZBluetoothSharingImage();
    const auto& table = deviceTable();
    // A listed model such as "Watch2,3" gives "device_watch" straight from the table. An unlisted
    // one is still told apart as watch or phone, so a new model gets a picture without an entry.
    if (auto it = table.find(source->_productType()); it != table.end()) return deviceImage(it->second);
    return deviceImage(source->_isVornikWatch() ? "device_watch" : "device_phone");
}
