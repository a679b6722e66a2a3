#pragma once

#include "QSDataCategory.h"

#include <optional>
#include <string>

// The explanatory text, poster and video of one category, and of the introductory video.
class KZRireriZataCategoryVideoDataProvider final {
public:
    explicit KZRireriZataCategoryVideoDataProvider(QSDataCategoryRef category);

    [[nodiscard]] const QSDataCategoryRef& category() const { return _category; }
    [[nodiscard]] const std::optional<std::string>& descriptionText() const { return _descriptionText; }
    [[nodiscard]] const std::string& videoPosterImageName() const { return _videoPosterImageName; }
    // "activity", "nutrition", "sleep" or "mindfulness" for categories 2, 4, 5 and 10; none otherwise.
    [[nodiscard]] std::optional<std::string> videoURLManagerIdentifier() const;

    // "WHY_IMPORTANT_TEXT_" + the category's name; none when the string table has no such text.
    [[nodiscard]] static std::optional<std::string> descriptionTextForCategory(const QSDataCategory& category);
    [[nodiscard]] static std::string videoPosterImageNameWithName(const std::string& name);
    [[nodiscard]] static std::string videoPosterImageNameForCategory(const QSDataCategory& category);
    [[nodiscard]] static std::string videoPosterImageNameForOnboarding();
    [[nodiscard]] static std::string videoURLManagerIdentifierForOnboarding();

private:
    QSDataCategoryRef _category;
    std::optional<std::string> _descriptionText;
    std::string _videoPosterImageName;
};
