#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSValue.h"
#include "TKPickerView.h"
#include "TKTableViewCell.h"
#include "TKTextField.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSSimpleDataEntryItem;
class TKDatePicker;

class QSSimpleDataEntryItemDelegate {
public:
    virtual ~QSSimpleDataEntryItemDelegate() = default;
    virtual void dataEntryItemDidUpdateValue(QSSimpleDataEntryItem& item) = 0;
};

// One row of the first-run information screen: a title and a value field. The value is the
// item's entry under its registrant model key (formattedKeyAndValue).
class QSSimpleDataEntryItem : public TKTextFieldDelegate, public std::enable_shared_from_this<QSSimpleDataEntryItem> {
public:
    QSSimpleDataEntryItem(std::string title, std::string registrantModelKey);
    virtual ~QSSimpleDataEntryItem() = default;

    void setDelegate(const std::shared_ptr<QSSimpleDataEntryItemDelegate>& delegate) { _delegate = delegate; }
    void setPlaceholderType(int64_t placeholderType) { _placeholderType = placeholderType; }
    [[nodiscard]] const std::string& title() const { return _title; }
    [[nodiscard]] const std::string& registrantModelKey() const { return _registrantModelKey; }
    // {key: value}; the value is null while nothing is entered.
    [[nodiscard]] BSValue formattedKeyAndValue() const;
    [[nodiscard]] virtual BSValue value() const = 0;
    // The row (made on first use).
    [[nodiscard]] std::shared_ptr<TKTableViewCell> cell();
    // Puts the cursor (or the picker) into the value field.
    void beginEditing();
    virtual void localeDidChange() { _refresh(); }
    [[nodiscard]] std::string displayText() const { return _displayText(); }

    void textFieldDidEndEditing(TKTextField& textField) override;
    // Return closes the row (its keyboard or picker) and keeps what it holds.
    bool textFieldShouldReturn(TKTextField& textField) override;

protected:
    [[nodiscard]] virtual std::string _displayText() const = 0;
    // Takes typed text (text rows); pickers change the value themselves.
    virtual void _takeText(const std::string&) { }
    virtual void _configureField(TKTextField&) { }
    void _refresh();
    void _changed();

    std::shared_ptr<TKTextField> _field;

private:
    std::string _title;
    std::string _registrantModelKey;
    int64_t _placeholderType = 0;
    std::weak_ptr<QSSimpleDataEntryItemDelegate> _delegate;
    std::shared_ptr<TKTableViewCell> _cell;
};

// Free text (a name); intention 0 given name, 2 family name.
class QSSimpleDataEntryPlainTextItem final : public QSSimpleDataEntryItem {
public:
    QSSimpleDataEntryPlainTextItem(const std::string& title, const std::string& registrantModelKey,
        const std::optional<std::string>& defaultText, int64_t intention);
    [[nodiscard]] BSValue value() const override;

protected:
    [[nodiscard]] std::string _displayText() const override { return _text; }
    void _takeText(const std::string& text) override { _text = text; }

private:
    std::string _text;
    int64_t _intention;
};

// A date from a date picker within a range; the value is {"year", "month", "day"}.
class QSSimpleDataEntryDateItem final : public QSSimpleDataEntryItem {
public:
    QSSimpleDataEntryDateItem(const std::string& title, const std::string& registrantModelKey,
        const std::optional<BSDate>& date, const BSDate& defaultDate, std::pair<BSDate, BSDate> dateRange,
        const std::shared_ptr<void>& exportFormatter = nullptr);
    [[nodiscard]] BSValue value() const override;
    [[nodiscard]] const std::optional<BSDate>& date() const { return _date; }
    [[nodiscard]] const BSDate& defaultDate() const { return _defaultDate; }
    [[nodiscard]] const std::pair<BSDate, BSDate>& dateRange() const { return _dateRange; }
    void setDate(const BSDate& date);
    // The calendar of birthdays: Gregorian in GMT, so a birthday is the same day everywhere.
    [[nodiscard]] static BSCalendar gregorianGMTCalendar();

protected:
    [[nodiscard]] std::string _displayText() const override;
    void _configureField(TKTextField& field) override;

private:
    std::optional<BSDate> _date;
    BSDate _defaultDate;
    std::pair<BSDate, BSDate> _dateRange;
    std::shared_ptr<TKDatePicker> _picker;
};

// One of a few choices (numbers) from a picker.
class QSSimpleDataEntryMultipleChoiceItem final : public QSSimpleDataEntryItem,
                                                  public TKPickerViewDataSource,
                                                  public TKPickerViewDelegate {
public:
    QSSimpleDataEntryMultipleChoiceItem(const std::string& title, const std::string& registrantModelKey,
        std::vector<int64_t> choices, std::vector<std::string> choiceDisplayNames,
        std::optional<int64_t> defaultChoice);
    [[nodiscard]] BSValue value() const override;
    void selectChoice(int64_t choice);
    int64_t numberOfComponentsInPickerView(TKPickerView&) override { return 1; }
    int64_t numberOfRowsInComponent(TKPickerView&, int64_t) override { return int64_t(_choices.size()); }
    std::optional<std::string> titleForRow(TKPickerView&, int64_t row, int64_t) override;
    void didSelectRow(TKPickerView&, int64_t row, int64_t) override;

protected:
    [[nodiscard]] std::string _displayText() const override;
    void _configureField(TKTextField& field) override;

private:
    std::vector<int64_t> _choices;
    std::vector<std::string> _choiceDisplayNames;
    std::optional<int64_t> _choice;
    std::shared_ptr<TKPickerView> _picker;
};

// A height typed in the locale's unit; the value is centimetres.
class QSSimpleDataEntryHeightItem final : public QSSimpleDataEntryItem {
public:
    QSSimpleDataEntryHeightItem(const std::string& title, const std::string& registrantModelKey,
        std::optional<double> heightInCm, std::optional<double> defaultHeightInCm);
    [[nodiscard]] BSValue value() const override;

protected:
    [[nodiscard]] std::string _displayText() const override;
    void _takeText(const std::string& text) override;
    void _configureField(TKTextField& field) override;

private:
    std::optional<double> _heightInCm;
};

// A weight typed in the locale's unit; the value is kilograms.
class QSSimpleDataEntryWeightItem final : public QSSimpleDataEntryItem {
public:
    QSSimpleDataEntryWeightItem(const std::string& title, const std::string& registrantModelKey,
        std::optional<double> weightInKg, std::optional<double> defaultWeightInKg);
    [[nodiscard]] BSValue value() const override;

protected:
    [[nodiscard]] std::string _displayText() const override;
    void _takeText(const std::string& text) override;
    void _configureField(TKTextField& field) override;

private:
    std::optional<double> _weightInKg;
};
