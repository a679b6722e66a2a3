/*
 * Serves the shell's resources: its bundle, its localized strings and its images. An image name is
 * first looked up as a PNG in the bundle and otherwise drawn from code, so the known tab and
 * device icons exist even without resource files. Drawn images are cached under a lock by their
 * full name. Strings and images both go through the bundle function, which registers the bundle on
 * first use.
 */
#include "KZShellBundle.h"

#include "BSBundle.h"
#include "BSLocalizedString.h"
#include "TKBezierPath.h"
#include "TKColor.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>

#ifndef KZ_SHELL_RESOURCE_DIR
#define KZ_SHELL_RESOURCE_DIR ""
#endif

std::shared_ptr<BSBundle> KZApplicationBundle()
{
    // The initializer runs once, even with several threads calling. A main bundle that is already
    // set is left alone, so a host that chose its own keeps it.
    static const std::shared_ptr<BSBundle> bundle = [] {
        auto b = BSBundle::registerBundle("Zovida", KZ_SHELL_RESOURCE_DIR);
        if (!BSBundle::mainBundle()) {
            BSBundle::setMainBundle(b);
        }
        return b;
    }();
    return bundle;
}

std::string KZLocalizedString(const std::string& key)
{
    return BSLocalizedStringFromTableInBundle(key, KZTellavoreLocalizableTable, KZApplicationBundle());
}

namespace {

constexpr TKFloat kGlyphSize = 25;

// Tab glyphs, drawn as template images: outlined when idle, filled when selected.
TKImageRef drawGlyph(const std::string& base, bool selected)
{
    // A 25 by 25 canvas at scale 2 gives 50 by 50 pixels. The background stays transparent, which
    // template rendering needs because it colours by alpha alone.
    return TKGraphicsImageWithSize({kGlyphSize, kGlyphSize}, false, 2.0, [&](TKGraphicsContext& context) {
        context.setFillColor(TKColor::blackColor());
        context.setStrokeColor(TKColor::blackColor());
        context.setLineWidth(1.6);
        TKBezierPath path;
        if (base == "rirerizata") {
            // A heart.
            path.moveToPoint({12.5, 21.5});
            path.addCurveToPoint({3, 9}, {7, 17.5}, {3, 13.5});
            path.addCurveToPoint({12.5, 6.5}, {3, 3.5}, {10, 3});
            path.addCurveToPoint({22, 9}, {15, 3}, {22, 3.5});
            path.addCurveToPoint({12.5, 21.5}, {22, 13.5}, {18, 17.5});
            path.closePath();
        } else if (base == "today") {
            // A calendar page.
            path = TKBezierPath::bezierPathWithRoundedRect({{3, 5}, {19, 17}}, 3);
            // The bar and rings are filled at once and so stay solid in both states; only the page
            // outline in path waits for the shared fill or stroke at the end.
            TKBezierPath bar = TKBezierPath::bezierPathWithRect({{3, 5}, {19, 4.5}});
            bar.fill();
            TKBezierPath ring1 = TKBezierPath::bezierPathWithRect({{7.5, 2.5}, {1.6, 4}});
            TKBezierPath ring2 = TKBezierPath::bezierPathWithRect({{15.9, 2.5}, {1.6, 4}});
            ring1.fill();
            ring2.fill();
        } else if (base == "sources") {
            // A box with a downward arrow.
            path = TKBezierPath::bezierPathWithRoundedRect({{3.5, 11}, {18, 11}}, 2);
            TKBezierPath arrow;
            arrow.moveToPoint({12.5, 2.5});
            arrow.addLineToPoint({12.5, 16});
            arrow.moveToPoint({8, 11.5});
            arrow.addLineToPoint({12.5, 16});
            arrow.addLineToPoint({17, 11.5});
            arrow.lineWidth = 1.6;
            arrow.stroke();
        } else if (base == "medical_ID") {
            // A star of life.
            for (int i = 0; i < 3; ++i) {
                // The three arms are turned by 0, 60 and 120 degrees. An arm spans 10.5 to 14.5
                // across and 2.5 to 22.5 down, so its centre is (12.5, 12.5); moving that point to
                // the origin and back keeps the rotation around it.
                TKBezierPath arm = TKBezierPath::bezierPathWithRoundedRect({{10.5, 2.5}, {4, 20}}, 1);
                TKAffineTransform t = TKAffineTransformMakeTranslation(12.5, 12.5);
                t = TKAffineTransformRotate(t, M_PI * i / 3.0);
                t = TKAffineTransformTranslate(t, -12.5, -12.5);
                arm.applyTransform(t);
                path.appendPath(arm);
            }
        } else if (base == "device_phone" || base == "device_phone_plus" || base == "device_phone_small"
            || base == "device_media_player") {
            const TKFloat width = base == "device_phone_plus" ? 14 : base == "device_phone_small" ? 10 : 12;
            // Centred on x = 12.5: the default width 12 runs from 6.5 to 18.5, the plus width 14
            // from 5.5 to 19.5.
            path = TKBezierPath::bezierPathWithRoundedRect({{12.5 - width / 2, 2.5}, {width, 20}}, 2.5);
            TKBezierPath::bezierPathWithOvalInRect({{11.5, 18.5}, {2, 2}}).fill();
        } else if (base == "device_watch") {
            path = TKBezierPath::bezierPathWithRoundedRect({{6.5, 6.5}, {12, 12}}, 3);
            TKBezierPath::bezierPathWithRect({{9, 2}, {7, 4.5}}).fill();
            TKBezierPath::bezierPathWithRect({{9, 18.5}, {7, 4.5}}).fill();
        } else if (base == "bluetooth_sharing") {
            path.moveToPoint({7, 8});
            path.addLineToPoint({18, 17});
            path.addLineToPoint({12.5, 21.5});
            path.addLineToPoint({12.5, 3.5});
            path.addLineToPoint({18, 8});
            path.addLineToPoint({7, 17});
        }
        path.lineWidth = 1.6;
        // The excepted glyph is an open zigzag line, and filling it would close it into wedges, so
        // it is stroked in the selected state too.
        if (selected && base != "bluetooth_sharing") {
            path.fill();
        } else {
            path.stroke();
        }
    })->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate);
}

} // namespace

std::shared_ptr<TKImage> KZImageNamed(const std::string& name)
{
    if (name.empty()) {
        return nullptr;
    }
    // A bundled file wins over the drawn glyph. Its load result is returned as it is and is not
    // put in the cache below.
    if (auto path = KZApplicationBundle()->pathForResource("images/" + name, "png")) {
        return TKImage::imageWithContentsOfFile(*path);
    }
    static std::mutex mutex;
    static std::map<std::string, TKImageRef> drawn;
    // Held through the drawing as well, so two threads asking for the same name do not draw it
    // twice.
    std::lock_guard lock(mutex);
    if (auto it = drawn.find(name); it != drawn.end()) {
        return it->second;
    }
    static const std::string suffix = "_selected";
    // "today_selected" has 14 characters and the suffix 9, so the base is the first 5, "today". A
    // name that is only the suffix is not split, as that would leave an empty base.
    bool selected
        = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::string base = selected ? name.substr(0, name.size() - suffix.size()) : name;
    static const std::set<std::string> glyphs = {"rirerizata", "today", "sources", "medical_ID", "device_phone",
        "device_phone_plus", "device_phone_small", "device_media_player", "device_watch", "bluetooth_sharing"};
    // Names outside this set would come out of drawGlyph as a blank image, so they get null
    // instead. A glyph added there has to be listed here too.
    if (!glyphs.count(base)) {
        return nullptr;
    }
    auto image = drawGlyph(base, selected);
    drawn[name] = image;
    return image;
}
