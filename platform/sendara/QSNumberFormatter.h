#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BSNumberFormatter;
class QSDataUnit;
class QSUnitController;

// What writes a value of a data unit as text. Values are numbers in the unit the unit
// controller prefers for the data unit; either context object may be missing.
class QSNumberFormatter {
public:
    virtual ~QSNumberFormatter() = default;
    // Whether the text already carries its unit (so callers add no unit name).
    [[nodiscard]] virtual bool returnsUnitWithValueForDisplay() const = 0;
    // nullopt for a missing number or one the formatter cannot write.
    [[nodiscard]] virtual std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const = 0;
};

// A locale-aware decimal formatter with a fixed number of decimals (grouping on), that also
// reads numbers typed by the user.
class QSDecimalPrecisionNumberFormatter final : public QSNumberFormatter {
public:
    explicit QSDecimalPrecisionNumberFormatter(int64_t decimalPrecision);
    ~QSDecimalPrecisionNumberFormatter() override;

    [[nodiscard]] int64_t decimalPrecision() const { return _decimalPrecision; }
    [[nodiscard]] std::string stringFromNumber(double number) const;
    // nullopt unless the whole text is a number of the current locale.
    [[nodiscard]] std::optional<double> numberFromString(const std::string& text) const;

    [[nodiscard]] bool returnsUnitWithValueForDisplay() const override { return false; }
    [[nodiscard]] std::optional<std::string> stringFromNumber(const std::optional<double>& number,
        const std::shared_ptr<const QSDataUnit>& dataUnit,
        const std::shared_ptr<const QSUnitController>& unitController) const override;

private:
    int64_t _decimalPrecision;
    std::unique_ptr<BSNumberFormatter> _formatter;
    std::unique_ptr<BSNumberFormatter> _parser;
};

// The shared formatter for that many decimals (0 to 10) in the current locale; a new one is
// made after the current locale changed.
[[nodiscard]] std::shared_ptr<const QSDecimalPrecisionNumberFormatter> QSNumberFormatterWithDecimalPrecision(
    uint64_t decimalPrecision);
