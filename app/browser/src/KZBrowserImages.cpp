/*
 * Looks an image up by name, first among the shipped ones and then among those drawn here, and
 * draws play buttons and video posters on first demand. Drawn images stay in a map for the rest of
 * the process, so later calls share one object. Category icons go a separate way and are drawn
 * afresh at each call.
 */
#include "KZBrowserImages.h"

#include "KZShellBundle.h"
#include "QSDataCategory.h"
#include "TKBezierPath.h"
#include "TKColor.h"
#include "TKGradient.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <map>
#include <mutex>

namespace {

const std::string kPosterPrefix = "CATEGORY_VIDEO_POSTER_";

// The corners are fractions of the box: at a side of 44 they are (13.2, 9.68), (35.2, 22) and
// (13.2, 34.32). The caller sets the fill colour first.
void playTriangle(TKGraphicsContext& context, const TKRect& box)
{
    context.beginPath();
    context.moveToPoint({box.origin.x + box.size.width * 0.30, box.origin.y + box.size.height * 0.22});
    context.addLineToPoint({box.origin.x + box.size.width * 0.80, box.origin.y + box.size.height * 0.50});
    context.addLineToPoint({box.origin.x + box.size.width * 0.30, box.origin.y + box.size.height * 0.78});
    context.closePath();
    context.fillPath();
}

std::shared_ptr<TKImage> drawnPlayButton(double side)
{
    return TKGraphicsImageWithSize({side, side}, false, 2.0, [&](TKGraphicsContext& context) {
        context.setFillColor(TKColor::colorWithWhite(0.2, 1));
        playTriangle(context, {{0, 0}, {side, side}});
    });
}

// The poster: the category's gradient (or the key colour's) with soft rings, 16:9.
std::shared_ptr<TKImage> drawnPoster(const std::string& name)
{
    // Stays null when no category has this name, which leads to the plain fill below. If two
    // categories share the name, the later one decides, as the loop runs on.
    std::shared_ptr<TKGradient> gradient;
    for (const auto& category : QSDataCategoryController::sharedInstance()->allDataCategories()) {
        if (category->categoryName() == name) gradient = category->gradient();
    }
    // 16:9 in whole points: 335 * 9 / 16 is 188.4.
    const TKSize size{335, 188};
    return TKGraphicsImageWithSize(size, true, 2.0, [&](TKGraphicsContext& context) {
        if (gradient) {
            context.drawLinearGradient(*gradient, {0, 0}, {size.width, size.height});
        } else {
            context.setFillColor(TKColor::colorWithRGBA(0.11, 0.494, 0.984, 1));
            context.fillRect({{0, 0}, size});
        }
        context.setStrokeColor(TKColor::colorWithWhite(1, 0.25));
        context.setLineWidth(10);
        // The radii are 40, 74, 108 and 142 around the point (261.3, 116.56), so the rings from
        // the second on run past the right edge.
        for (int ring = 0; ring < 4; ++ring) {
            const TKFloat radius = 40 + ring * 34;
            context.strokeEllipseInRect(
                {{size.width * 0.78 - radius, size.height * 0.62 - radius}, {radius * 2, radius * 2}});
        }
    });
}

} // namespace

std::shared_ptr<TKImage> KZBrowserImageNamed(const std::string& name)
{
    // Comes before the lock, so a shipped image wins over a drawn one and needs no wait.
    if (auto shipped = KZImageNamed(name)) return shipped;
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<TKImage>> drawn;
    // Held during the drawing too, so two threads cannot draw the same name twice. The drawing
    // functions must not call back into this one, because std::mutex is not recursive.
    std::lock_guard lock(mutex);
    if (auto found = drawn.find(name); found != drawn.end()) return found->second;
    std::shared_ptr<TKImage> image;
    if (name == "play_button") {
        image = drawnPlayButton(44);
    } else if (name == "small_play_button") {
        image = drawnPlayButton(19);
    } else if (name.rfind(kPosterPrefix, 0) == 0 && name.size() > kPosterPrefix.size()) {
        // At least one character follows the prefix here: CATEGORY_VIDEO_POSTER_Sleep asks for the
        // poster of "Sleep".
        image = drawnPoster(name.substr(kPosterPrefix.size()));
    }
    // An unknown name returns null and is not stored, so such names do not make the map grow.
    if (image) drawn[name] = image;
    return image;
}

std::shared_ptr<TKImage> KZRireriZataIconForCategory(const QSDataCategory& category, TKSize size)
{
    auto gradient = category.gradient();
    auto icon = category.largeIcon();
    return TKGraphicsImageWithSize(size, false, 2.0, [&](TKGraphicsContext& context) {
        // The clip has to precede the fill, or the corners would come out square.
        context.beginPath();
        context.addRoundedRect({{0, 0}, size}, 10);
        context.clip();
        if (gradient) {
            context.drawLinearGradient(*gradient, {0, 0}, {0, size.height});
        } else {
            context.setFillColor(category.seriesColor());
            context.fillRect({{0, 0}, size});
        }
        if (icon) {
            // The icon as a white glyph in the lower right corner.
            const TKFloat side = size.height * 0.36;
            // Set after the background so that only the glyph is affected. In a 100 by 100 icon
            // the glyph has a side of 36 and starts at (52, 52).
            context.setAlpha(0.9);
            context.drawImage(icon->imageWithTintColor(TKColor::colorWithWhite(1, 0.35)),
                TKRect{{size.width - side - 12, size.height - side - 12}, {side, side}});
        }
    });
}
