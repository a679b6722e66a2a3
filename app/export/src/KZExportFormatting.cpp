#include "KZExportFormatting.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

struct ValueNames {
    int64_t typeCode;
    int64_t firstValue;
    std::initializer_list<const char*> names;
};

const ValueNames kValueNames[] = {
    {63, 0, {"QSCategoryValueSleepAnalysisInBed", "QSCategoryValueSleepAnalysisAsleep", "QSCategoryValueSleepAnalysisAwake"}},
    {64, 0, {"QSBiologicalSexNotSet", "QSBiologicalSexFemale", "QSBiologicalSexMale", "QSBiologicalSexOther"}},
    {66, 0, {"QSBloodTypeNotSet", "QSBloodTypeAPositive", "QSBloodTypeANegative", "QSBloodTypeBPositive", "QSBloodTypeBNegative",
                "QSBloodTypeABPositive", "QSBloodTypeABNegative", "QSBloodTypeOPositive", "QSBloodTypeONegative"}},
    {70, 0, {"QSCategoryValueVornikStandHourStood", "QSCategoryValueVornikStandHourIdle"}},
    {88, 0, {"QSFitzpatrickSkinTypeNotSet", "QSFitzpatrickSkinTypeI", "QSFitzpatrickSkinTypeII", "QSFitzpatrickSkinTypeIII",
                "QSFitzpatrickSkinTypeIV", "QSFitzpatrickSkinTypeV", "QSFitzpatrickSkinTypeVI"}},
    {91, 1, {"QSCategoryValueCervicalMucusQualityDry", "QSCategoryValueCervicalMucusQualitySticky",
                "QSCategoryValueCervicalMucusQualityCreamy", "QSCategoryValueCervicalMucusQualityWatery",
                "QSCategoryValueCervicalMucusQualityEggWhite"}},
    {92, 1, {"QSCategoryValueOvulationTestResultNegative", "QSCategoryValueOvulationTestResultPositive",
                "QSCategoryValueOvulationTestResultIndeterminate"}},
    {95, 1, {"QSCategoryValueMenstrualFlowUnspecified", "QSCategoryValueMenstrualFlowLight", "QSCategoryValueMenstrualFlowMedium",
                "QSCategoryValueMenstrualFlowHeavy"}},
    {96, 0, {"QSCategoryValueNotApplicable"}},
    {97, 0, {"QSCategoryValueNotApplicable"}},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::optional<std::string> KZExportValueNameForCode(int64_t typeCode, int64_t value)
{
    for (const ValueNames& entry : kValueNames) {
        if (entry.typeCode != typeCode) {
            continue;
        }
        const int64_t index = value - entry.firstValue;
        if (index < 0 || index >= static_cast<int64_t>(entry.names.size())) {
            return std::nullopt;
        }
        return std::string(entry.names.begin()[index]);
    }
    return std::nullopt;
}

std::string KZExportStringFromDouble(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // to_chars without a format is the shortest round-trip form and ignores the C locale.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string KZExportSafeFileName(std::string_view text, std::string_view fallback)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    std::string name;
    name.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool unsafe = c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (name.empty() && c == '.');
        name.push_back(unsafe ? '_' : static_cast<char>(c));
    }
    if (name.empty()) {
        return std::string(fallback);
    }
    return name;
}
