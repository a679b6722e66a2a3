/*
 * Creates quantity samples through three factory overloads: the shorter two forward to the full
 * one, passing no device and, where the caller gives none, a default metadata value, and the full
 * one checks the type before constructing.
 */
#include "QSQuantitySample.h"

#include "QSUUIDSupport.h"

QSQuantitySample::QSQuantitySample(QSQuantityTypeRef type, QSQuantity quantity, BSDate startDate, BSDate endDate,
    std::optional<QSDevice> device, BSValue metadata)
    : QSSample(std::move(type), startDate, endDate, std::move(device), std::move(metadata))
    , _quantity(std::move(quantity))
{
}

std::shared_ptr<QSQuantitySample> QSQuantitySample::quantitySampleWithType(
    const QSQuantityTypeRef& quantityType, const QSQuantity& quantity, BSDate startDate, BSDate endDate)
{
    return quantitySampleWithType(quantityType, quantity, startDate, endDate, std::nullopt, BSValue());
}

std::shared_ptr<QSQuantitySample> QSQuantitySample::quantitySampleWithType(const QSQuantityTypeRef& quantityType,
    const QSQuantity& quantity, BSDate startDate, BSDate endDate, BSValue metadata)
{
    return quantitySampleWithType(quantityType, quantity, startDate, endDate, std::nullopt, std::move(metadata));
}

std::shared_ptr<QSQuantitySample> QSQuantitySample::quantitySampleWithType(const QSQuantityTypeRef& quantityType,
    const QSQuantity& quantity, BSDate startDate, BSDate endDate, std::optional<QSDevice> device, BSValue metadata)
{
    // The constructor hands the type to QSSample without testing it itself, so new factories
    // should go through this overload to keep the check. The start and end dates are passed on
    // without any comparison here.
    if (!quantityType) {
        throw std::invalid_argument("quantitySampleWithType: a quantity type is required");
    }
    return std::make_shared<QSQuantitySample>(
        quantityType, quantity, startDate, endDate, std::move(device), std::move(metadata));
}

// Prints the quantity in the unit it was created with, not the type's canonical unit.
std::string QSQuantitySample::description() const
{
    return "<" + sampleType()->identifier() + " " + QSUUIDString(UUID()) + " " + _quantity.description() + " "
        + startDate().description() + " - " + endDate().description() + ">";
}
