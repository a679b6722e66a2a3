#pragma once

#include "QSAxis.h"
#include "QSGraphEnumerations.h"

#include <memory>
#include <string>
#include <vector>

class QSAxisScalingRule;

// The value axis of a series. Subclasses write their own label texts (`stringFromNumber`) and
// copy themselves (`copyWithZone`); every series holds its own copy.
class QSNumericAxis : public QSAxis {
public:
    QSNumericAxis() = default;
    ~QSNumericAxis() override = default;

    [[nodiscard]] virtual std::shared_ptr<QSNumericAxis> copyWithZone() const;
    // The label text of a value; the default writes it with the decimals the step needs.
    [[nodiscard]] virtual std::string stringFromNumber(double value) const;

    [[nodiscard]] int64_t stepStyle() const { return _stepStyle; }
    void setStepStyle(int64_t style) { _stepStyle = style; }
    // When set, the graph view fits the axis to the visible data whenever it changes; when not,
    // only when asked (auto scale) or when the axis had no data yet.
    [[nodiscard]] bool automaticallyFitData() const { return _automaticallyFitData; }
    void setAutomaticallyFitData(bool fits) { _automaticallyFitData = fits; }
    // At most this many labels along the axis.
    [[nodiscard]] int64_t maximumLabelCount() const { return _maximumLabelCount; }
    void setMaximumLabelCount(int64_t count) { _maximumLabelCount = count; }

    // The step between labels for the range: by the rule when given, else by the step style.
    [[nodiscard]] double stepForRange(double minValue, double maxValue, const QSAxisScalingRule* rule) const;
    // The range widened to whole steps, never empty (a single value gets room around it);
    // `includeZero` pulls the nearer end to 0.
    void fitRange(double dataMin, double dataMax, bool includeZero, const QSAxisScalingRule* rule, double* minOut,
        double* maxOut) const;
    // The values of the labels inside [min, max].
    [[nodiscard]] std::vector<double> labelValuesForRange(
        double minValue, double maxValue, const QSAxisScalingRule* rule) const;

    // The step of the range last labelled, for the default label text.
    void _setCurrentStep(double step) const { _currentStep = step; }

protected:
    QSNumericAxis(const QSNumericAxis&) = default;
    QSNumericAxis& operator=(const QSNumericAxis&) = default;

private:
    int64_t _stepStyle = QSNumericAxisStepStyleDecimal;
    bool _automaticallyFitData = true;
    int64_t _maximumLabelCount = 5;
    mutable double _currentStep = 1;
};
