/*
 * Creates samples that hold one integer value of a category type, and prints them as text. The two
 * shorter factories fill in an absent device, and the shortest also a default metadata value,
 * before calling the six-argument one, where the type is checked. The constructor makes no such
 * check itself.
 */
#include "QSCategorySample.h"

#include "QSUUIDSupport.h"

#include <stdexcept>

QSCategorySample::QSCategorySample(QSCategoryTypeRef type, int64_t value, BSDate startDate, BSDate endDate,
    std::optional<QSDevice> device, BSValue metadata)
    : QSSample(std::move(type), startDate, endDate, std::move(device), std::move(metadata))
    , _value(value)
{
}

std::shared_ptr<QSCategorySample> QSCategorySample::categorySampleWithType(
    const QSCategoryTypeRef& type, int64_t value, BSDate startDate, BSDate endDate)
{
    return categorySampleWithType(type, value, startDate, endDate, std::nullopt, BSValue());
}

std::shared_ptr<QSCategorySample> QSCategorySample::categorySampleWithType(
    const QSCategoryTypeRef& type, int64_t value, BSDate startDate, BSDate endDate, BSValue metadata)
{
    return categorySampleWithType(type, value, startDate, endDate, std::nullopt, std::move(metadata));
}

std::shared_ptr<QSCategorySample> QSCategorySample::categorySampleWithType(const QSCategoryTypeRef& type, int64_t value,
    BSDate startDate, BSDate endDate, std::optional<QSDevice> device, BSValue metadata)
{
    if (!type) {
        throw std::invalid_argument("categorySampleWithType: a category type is required");
    }
    return std::make_shared<QSCategorySample>(type, value, startDate, endDate, std::move(device), std::move(metadata));
}

std::string QSCategorySample::description() const
{
    // The type is dereferenced without a test here, so this relies on the factory having refused a
    // null type.
    return "<" + sampleType()->identifier() + " " + QSUUIDString(UUID()) + " value " + std::to_string(_value) + " "
        + startDate().description() + " - " + endDate().description() + ">";
}
