/*
 * Couples a measured amount with the type and time span held by the sample base; callers build one
 * through the factories and read it back through const accessors.
 */
#pragma once

#include "QSQuantity.h"
#include "QSSample.h"

class QSQuantitySample final : public QSSample {
public:
    [[nodiscard]] static std::shared_ptr<QSQuantitySample> quantitySampleWithType(
        const QSQuantityTypeRef& quantityType, const QSQuantity& quantity, BSDate startDate, BSDate endDate);
    [[nodiscard]] static std::shared_ptr<QSQuantitySample> quantitySampleWithType(const QSQuantityTypeRef& quantityType,
        const QSQuantity& quantity, BSDate startDate, BSDate endDate, BSValue metadata);
    [[nodiscard]] static std::shared_ptr<QSQuantitySample> quantitySampleWithType(const QSQuantityTypeRef& quantityType,
        const QSQuantity& quantity, BSDate startDate, BSDate endDate, std::optional<QSDevice> device, BSValue metadata);

    [[nodiscard]] QSQuantityTypeRef quantityType() const
    {
        /* The unchecked cast holds because the only constructor takes a QSQuantityTypeRef and the
           base offers no way to replace its type; another constructor accepting a plain sample
           type would make this undefined behaviour. */
        return std::static_pointer_cast<const QSQuantityType>(sampleType());
    }
    [[nodiscard]] const QSQuantity& quantity() const { return _quantity; }
    [[nodiscard]] std::string description() const override;

    QSQuantitySample(QSQuantityTypeRef type, QSQuantity quantity, BSDate startDate, BSDate endDate,
        std::optional<QSDevice> device, BSValue metadata);

private:
    QSQuantity _quantity;
};
