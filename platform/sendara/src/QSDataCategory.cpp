/*
 * Describes the health data categories, with their names, icons and colours, and looks them up by
 * identifier. A category is read from a catalogue dictionary and checked on construction; texts,
 * images and gradients are produced on request from the stored keys and colour numbers. The
 * controller holds the list of categories, and its shared instance takes them from the shared
 * catalogue, which also decides which categories are top level and in what order.
 */
#include "QSDataCategory.h"

#include "BSNoDestructor.h"
#include "QSCatalogueSupport.h"
#include "QSDataUnitCatalogue.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKColor.h"
#include "TKGeometry.h"
#include "TKGradient.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"
#include "TKScreen.h"

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// Reads a colour such as "#8E8E93" into the number 0x8E8E93. A missing or empty text gives the
// default, while a malformed one is reported as a catalogue error.
unsigned colorField(const BSValue& dictionary, const std::string& key, unsigned defaultValue)
{
    const std::string text = qs_catalogue::string(dictionary, key);
    if (text.empty()) {
        return defaultValue;
    }
    // The digits are checked first because stoul stops at the first bad character without
    // complaint: "12345G" would be read as 0x12345.
    if (text.size() != 7 || text[0] != '#'
        || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
        qs_catalogue::fail(key, "expected a colour \"#RRGGBB\"");
    }
    return static_cast<unsigned>(std::stoul(text.substr(1), nullptr, 16));
}

} // namespace

QSDataCategory::QSDataCategory(const BSValue& dictionary)
    : _categoryID(qs_catalogue::integer(dictionary, "identifier", 0))
    , _categoryName(qs_catalogue::string(dictionary, "name"))
    , _displayNameKey(qs_catalogue::string(dictionary, "displayName"))
    , _isTopLevelCategory(qs_catalogue::boolean(dictionary, "topLevel", false))
    , _iconName(qs_catalogue::string(dictionary.get("icons"), "icon"))
    , _largeIconName(qs_catalogue::string(dictionary.get("icons"), "large"))
    , _listIconName(qs_catalogue::string(dictionary.get("icons"), "list"))
    , _topColor(colorField(dictionary.get("colors"), "top", 0x8E8E93))
    , _bottomColor(colorField(dictionary.get("colors"), "bottom", 0x636366))
    , _seriesColor(colorField(dictionary.get("colors"), "series", 0xFFFFFF))
{
    // A missing identifier is read as 0, so this check covers it as well as zero and negative
    // numbers.
    if (_categoryID <= 0) {
        qs_catalogue::fail("category.identifier", "expected a positive integer");
    }
    if (_categoryName.empty()) {
        qs_catalogue::fail("category.name", "missing");
    }
}

std::string QSDataCategory::displayName() const { return QSSendaraLocalizedString(_displayNameKey); }

std::shared_ptr<TKImage> QSDataCategory::icon() const { return QSSendaraImageNamed(_iconName); }
std::shared_ptr<TKImage> QSDataCategory::largeIcon() const { return QSSendaraImageNamed(_largeIconName); }
std::shared_ptr<TKImage> QSDataCategory::listIcon() const { return QSSendaraImageNamed(_listIconName); }

std::shared_ptr<TKColor> QSDataCategory::seriesColor() const { return TKColor::colorWithHex(_seriesColor); }

std::shared_ptr<TKGradient> QSDataCategory::gradient() const
{
    return TKGradient::gradientWithColors({TKColor::colorWithHex(_topColor), TKColor::colorWithHex(_bottomColor)});
}

std::shared_ptr<TKImage> QSDataCategory::roundedCornerGradientWithHeight(double height) const
{
    // The negated comparison also turns away NaN, which would not work as a key of the ordered map
    // below.
    if (!(height > 0)) {
        return nullptr;
    }
    const auto screen = TKScreen::mainScreen();
    const TKSize size{screen->bounds().size.width, height};
    // Every card of a list asks for the same few images, and images are immutable: each is drawn
    // once per colours, size and scale.
    using Key = std::tuple<unsigned, unsigned, double, double, double>;
    static BSNoDestructor<std::mutex> mutex;
    static BSNoDestructor<std::map<Key, std::shared_ptr<TKImage>>> drawn;
    // The key holds the colours and not the category, so categories with the same gradient share
    // one image. Anything else that comes to affect the drawing must be added to it.
    const Key key{_topColor, _bottomColor, size.width, height, screen->scale()};
    // The lock is held while drawing too, so two threads asking for the same new image do not both
    // draw it.
    std::lock_guard lock(*mutex);
    if (auto found = drawn->find(key); found != drawn->end()) {
        return found->second;
    }
    const auto categoryGradient = gradient();
    auto image = TKGraphicsImageWithSize(size, false, screen->scale(), [&](TKGraphicsContext& context) {
        context.beginPath();
        context.addRoundedRect(TKRect{{0, 0}, size}, 10);
        context.clip();
        context.drawLinearGradient(*categoryGradient, TKPoint{0, 0}, TKPoint{0, height});
    });
    // Clearing drops only the map's references; images already handed out live on with their
    // holders.
    if (drawn->size() >= 64) {
        drawn->clear(); // heights are a few fixed ones; this only bounds an unusual caller
    }
    drawn->emplace(key, image);
    return image;
}

std::vector<int64_t> QSDataCategory::topLevelCategoryIdentifiers()
{
    return QSDataUnitCatalogue::sharedCatalogue()->topLevelCategoryIdentifiers();
}

std::shared_ptr<QSDataCategoryController> QSDataCategoryController::sharedInstance()
{
    // The categories are taken from the catalogue on the first call and kept; later calls return
    // the same controller.
    static const BSNoDestructor<std::shared_ptr<QSDataCategoryController>> controller(
        std::make_shared<QSDataCategoryController>(QSDataUnitCatalogue::sharedCatalogue()->categories()));
    return *controller;
}

QSDataCategoryController::QSDataCategoryController(std::vector<QSDataCategoryRef> categories)
    : _categories(std::move(categories))
{
}

// The result follows the order of the catalogue's identifiers, not that of _categories. An
// identifier this controller has no category for is skipped.
std::vector<QSDataCategoryRef> QSDataCategoryController::topLevelDataCategories() const
{
    std::vector<QSDataCategoryRef> result;
    for (const int64_t identifier : QSDataCategory::topLevelCategoryIdentifiers()) {
        if (auto category = categoryWithID(identifier)) {
            result.push_back(std::move(category));
        }
    }
    return result;
}

// If two categories had the same identifier, the first in the list would win. An unknown
// identifier gives null, so callers must check the result.
QSDataCategoryRef QSDataCategoryController::categoryWithID(int64_t categoryID) const
{
    for (const auto& category : _categories) {
        if (category->categoryID() == categoryID) {
            return category;
        }
    }
    return nullptr;
}
