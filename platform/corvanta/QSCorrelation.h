/*
 * Groups samples under one correlation type and time span while being a sample itself, so a
 * correlation can go wherever a QSSample is accepted. The factories differ only in whether device
 * and metadata are given, and the class declares no way to change the members afterwards.
 */
#pragma once

#include "QSSample.h"

#include <vector>

// Samples that belong together (a blood-pressure reading, a meal). Saving a correlation saves
// its members with it.
class QSCorrelation final : public QSSample {
public:
    [[nodiscard]] static std::shared_ptr<QSCorrelation> correlationWithType(
        const QSCorrelationTypeRef& type, BSDate startDate, BSDate endDate, std::vector<QSSampleRef> objects);
    [[nodiscard]] static std::shared_ptr<QSCorrelation> correlationWithType(const QSCorrelationTypeRef& type,
        BSDate startDate, BSDate endDate, std::vector<QSSampleRef> objects, BSValue metadata);
    [[nodiscard]] static std::shared_ptr<QSCorrelation> correlationWithType(const QSCorrelationTypeRef& type,
        BSDate startDate, BSDate endDate, std::vector<QSSampleRef> objects, std::optional<QSDevice> device,
        BSValue metadata);

    [[nodiscard]] QSCorrelationTypeRef correlationType() const
    {
        // Unchecked cast; it holds because the constructor takes only a correlation type.
        return std::static_pointer_cast<const QSCorrelationType>(sampleType());
    }
    // The members, each once (by UUID).
    [[nodiscard]] const std::vector<QSSampleRef>& objects() const { return _objects; }
    // Returns its own vector, which outlives the correlation, unlike the reference from objects().
    [[nodiscard]] std::vector<QSSampleRef> objectsForType(const QSObjectTypeRef& type) const;
    [[nodiscard]] std::string description() const override;

    QSCorrelation(QSCorrelationTypeRef type, BSDate startDate, BSDate endDate, std::vector<QSSampleRef> objects,
        std::optional<QSDevice> device, BSValue metadata);

private:
    std::vector<QSSampleRef> _objects;
};
