#pragma once

#include "BSValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKColor;
class TKGradient;
class TKImage;

// The fixed category identifiers.
enum QSDataCategoryIdentifier : int64_t {
    QSDataCategoryIdentifierVitalSigns = 1,
    QSDataCategoryIdentifierFitness = 2,
    QSDataCategoryIdentifierResults = 3,
    QSDataCategoryIdentifierNutrition = 4,
    QSDataCategoryIdentifierSleep = 5,
    QSDataCategoryIdentifierBodyMeasurements = 6,
    QSDataCategoryIdentifierMe = 7,
    QSDataCategoryIdentifierReproductiveHealth = 8,
    QSDataCategoryIdentifierHealthDocuments = 9,
    QSDataCategoryIdentifierMindfulness = 10,
};

// A group of data units shown together (vital signs, fitness, ...). Made from a catalogue entry.
class QSDataCategory final {
public:
    // Throws std::invalid_argument for malformed fields.
    explicit QSDataCategory(const BSValue& dictionary);

    [[nodiscard]] int64_t categoryID() const { return _categoryID; }
    // The internal name ("VitalSigns"), used to build keys and image names.
    [[nodiscard]] const std::string& categoryName() const { return _categoryName; }
    [[nodiscard]] std::string displayName() const;
    [[nodiscard]] const std::string& displayNameKey() const { return _displayNameKey; }
    [[nodiscard]] bool isTopLevelCategory() const { return _isTopLevelCategory; }

    [[nodiscard]] std::shared_ptr<TKImage> icon() const;
    [[nodiscard]] std::shared_ptr<TKImage> largeIcon() const;
    [[nodiscard]] std::shared_ptr<TKImage> listIcon() const;
    [[nodiscard]] const std::string& listIconImageName() const { return _listIconName; }

    // The category's colour for chart series.
    [[nodiscard]] std::shared_ptr<TKColor> seriesColor() const;
    [[nodiscard]] std::shared_ptr<TKGradient> gradient() const;
    // A background image of the category's gradient (top to bottom) with rounded corners,
    // the width of the main screen and the given height.
    [[nodiscard]] std::shared_ptr<TKImage> roundedCornerGradientWithHeight(double height) const;

    // The prearranged order of the top-level categories in the grid.
    [[nodiscard]] static std::vector<int64_t> topLevelCategoryIdentifiers();

    [[nodiscard]] std::string description() const
    {
        return "<QSDataCategory " + std::to_string(_categoryID) + " " + _categoryName + ">";
    }

private:
    int64_t _categoryID;
    std::string _categoryName;
    std::string _displayNameKey;
    bool _isTopLevelCategory;
    std::string _iconName;
    std::string _largeIconName;
    std::string _listIconName;
    unsigned _topColor;
    unsigned _bottomColor;
    unsigned _seriesColor;
};

using QSDataCategoryRef = std::shared_ptr<const QSDataCategory>;

// The process-wide list of categories of the catalogue. Safe to read from any queue.
class QSDataCategoryController final {
public:
    [[nodiscard]] static std::shared_ptr<QSDataCategoryController> sharedInstance();
    explicit QSDataCategoryController(std::vector<QSDataCategoryRef> categories);

    [[nodiscard]] const std::vector<QSDataCategoryRef>& allDataCategories() const { return _categories; }
    // The top-level categories in the grid's order.
    [[nodiscard]] std::vector<QSDataCategoryRef> topLevelDataCategories() const;
    // nullptr for an unknown identifier.
    [[nodiscard]] QSDataCategoryRef categoryWithID(int64_t categoryID) const;

private:
    std::vector<QSDataCategoryRef> _categories;
};
