/*
 * Holds the type and time span shared by concrete samples, which pass them up at construction;
 * afterwards they can only be read.
 */
#pragma once

#include "QSObject.h"
#include "QSObjectType.h"

#include <memory>

// An object with a type and a time span.
class QSSample : public QSObject {
public:
    [[nodiscard]] const QSSampleTypeRef& sampleType() const { return _sampleType; }
    [[nodiscard]] const BSDate& startDate() const { return _startDate; }
    [[nodiscard]] const BSDate& endDate() const { return _endDate; }
    [[nodiscard]] std::string description() const override;

protected:
    // Protected, so a sample is only made through a derived class.
    QSSample(QSSampleTypeRef type, BSDate startDate, BSDate endDate, std::optional<QSDevice> device, BSValue metadata);

private:
    QSSampleTypeRef _sampleType;
    BSDate _startDate;
    BSDate _endDate;
};

using QSSampleRef = std::shared_ptr<QSSample>;
