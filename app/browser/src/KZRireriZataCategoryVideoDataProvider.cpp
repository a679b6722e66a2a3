/*
 * Supplies the description text, poster image name and video identifier for the introductory video
 * of a data category. Text and poster name are worked out once, on construction, while the
 * identifier is chosen anew on each call. A null category gives no text, an empty poster name and
 * no identifier.
 */
#include "KZRireriZataCategoryVideoDataProvider.h"

#include "KZShellBundle.h"

// The later initializers read _category because the parameter has been moved from by then, so the
// class must declare _category before the other two members.
KZRireriZataCategoryVideoDataProvider::KZRireriZataCategoryVideoDataProvider(QSDataCategoryRef category)
    : _category(std::move(category))
    , _descriptionText(_category ? descriptionTextForCategory(*_category) : std::nullopt)
    , _videoPosterImageName(_category ? videoPosterImageNameForCategory(*_category) : std::string())
{
}

std::optional<std::string> KZRireriZataCategoryVideoDataProvider::videoURLManagerIdentifier() const
{
    if (!_category) return std::nullopt;
    switch (_category->categoryID()) {
    case QSDataCategoryIdentifierFitness: return "activity";
    case QSDataCategoryIdentifierNutrition: return "nutrition";
    case QSDataCategoryIdentifierSleep: return "sleep";
    case QSDataCategoryIdentifierMindfulness: return "mindfulness";
    default: return std::nullopt;
    }
}

std::optional<std::string> KZRireriZataCategoryVideoDataProvider::descriptionTextForCategory(
    const QSDataCategory& category)
{
    const std::string key = "WHY_IMPORTANT_TEXT_" + category.categoryName();
    std::string text = KZLocalizedString(key);
    // Getting the key itself back is taken as having no text for this category, which keeps the
    // raw key off the screen.
    if (text == key) return std::nullopt;
    return text;
}

std::string KZRireriZataCategoryVideoDataProvider::videoPosterImageNameWithName(const std::string& name)
{
    return "CATEGORY_VIDEO_POSTER_" + name;
}

std::string KZRireriZataCategoryVideoDataProvider::videoPosterImageNameForCategory(const QSDataCategory& category)
{
    return videoPosterImageNameWithName(category.categoryName());
}

std::string KZRireriZataCategoryVideoDataProvider::videoPosterImageNameForOnboarding()
{
    return videoPosterImageNameWithName("ONBOARDING");
}

std::string KZRireriZataCategoryVideoDataProvider::videoURLManagerIdentifierForOnboarding() { return "onboarding"; }
