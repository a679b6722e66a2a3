#pragma once

#include "BSDate.h"
#include "BSDateComponents.h"
#include "KZManualDataEntryTableViewCell.h"
#include "QSValueRange.h"
#include "TKDelegateReference.h"
#include "TKPickerView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class KZAddDataManualEntryItem;
class QSDecimalPrecisionNumberFormatter;
class TKTableViewCell;
class TKViewController;

// What an entry item answers: nothing, a date, a number (numbers typed, heights in feet), an
// index (a choice, a picker row) or a range of dates.
using KZManualEntryValue = std::variant<std::monostate, BSDate, double, int64_t, QSValueRange<BSDate>>;

class KZAddDataManualEntryItemDelegate {
public:
    virtual ~KZAddDataManualEntryItemDelegate() = default;
    virtual void manualEntryItemDidUpdate(KZAddDataManualEntryItem& item) = 0;
    // A date item shows its daylight-saving choice through it; every screen answers it.
    virtual void presentViewController(
        const std::shared_ptr<TKViewController>& controller, bool animated, std::function<void()> completion)
        = 0;
};

class KZAddDataManualEntrySpinner;

class KZAddDataManualEntrySpinnerDataSource {
public:
    virtual ~KZAddDataManualEntrySpinnerDataSource() = default;
    virtual int64_t numberOfRowsInManualEntrySpinner(KZAddDataManualEntrySpinner& spinner) = 0;
    virtual std::string titleForRow(KZAddDataManualEntrySpinner& spinner, int64_t row) = 0;
};

// One logical input of an add-data screen: it owns the cells (and the picker) that show it,
// turns what was entered into a value and tells its delegate, the screen, of every change.
// Main thread. Cells are made on the first tableViewCells() and are the same objects after.
class KZAddDataManualEntryItem : public std::enable_shared_from_this<KZAddDataManualEntryItem> {
public:
    virtual ~KZAddDataManualEntryItem();

    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> dateItemWithMaximumDate(
        const std::optional<BSDate>& maximumDate);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> timeItemWithMaximumDate(
        const std::optional<BSDate>& maximumDate);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> dateTimeItemWithMaximumDate(
        const std::optional<BSDate>& maximumDate);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> dateTimeItemWithMaximumDate(
        const std::optional<BSDate>& maximumDate, bool highlightWhenEditing);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> twoPartDateTimeItemWithMaximumDate(
        const std::optional<BSDate>& maximumDate);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> twoPartDateRangeItemWithMaximumEndDate(
        const std::optional<BSDate>& maximumEndDate);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> numericItemWithManualEntryType(
        KZManualDataEntryType manualEntryType,
        std::shared_ptr<const QSDecimalPrecisionNumberFormatter> numberFormatter);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> multiSelectItemWithEntries(
        std::vector<std::string> entries, int64_t selectedIndex);
    [[nodiscard]] static std::shared_ptr<KZAddDataManualEntryItem> heightPickerItemWithFeetUnitString(
        std::string feetUnitString, std::string inchUnitString);

    [[nodiscard]] const std::optional<int64_t>& identifier() const { return _identifier; }
    void setIdentifier(std::optional<int64_t> identifier) { _identifier = identifier; }
    [[nodiscard]] const std::string& title() const { return _title; }
    // Kinds with one cell also rename that cell.
    virtual void setTitle(const std::string& title);
    [[nodiscard]] const std::optional<std::string>& secondaryLabel() const { return _secondaryLabel; }
    void setSecondaryLabel(std::optional<std::string> secondaryLabel) { _secondaryLabel = std::move(secondaryLabel); }
    [[nodiscard]] std::shared_ptr<KZAddDataManualEntryItemDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KZAddDataManualEntryItemDelegate>& delegate) { _delegate.set(delegate); }
    // For a screen that makes its items in its constructor and holds them for its life.
    void setUnownedDelegate(KZAddDataManualEntryItemDelegate* delegate) { _delegate.setUnowned(delegate); }

    [[nodiscard]] virtual KZManualEntryValue generateValue() = 0;
    // Kinds that take no value only log.
    virtual void setValue(const KZManualEntryValue& value);
    virtual void resetItem() { }
    // What the item changed by itself that the person did not ask for, to be told; or none.
    [[nodiscard]] virtual std::optional<std::string> changeNote() const { return std::nullopt; }
    virtual void beginEditing() { }
    [[nodiscard]] virtual std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() = 0;
    virtual void cellForItemTapped(const std::shared_ptr<TKTableViewCell>& cell);

    // The value as a number (numbers, heights, indexes), else nothing.
    [[nodiscard]] std::optional<double> numberValue();
    [[nodiscard]] std::optional<BSDate> dateValue();
    [[nodiscard]] std::optional<QSValueRange<BSDate>> dateRangeValue();

    // Finds the instant the components mean: in the repeated hour of a daylight-saving change the
    // person picks one of the two (or leaves the choice); a time in the skipped hour moves on to
    // the next valid instant.
    void _disambiguateDateComponents(
        const BSDateComponents& components, std::function<void(const BSDate& date)> completion);

protected:
    KZAddDataManualEntryItem() = default;

    [[nodiscard]] static std::shared_ptr<TKTableViewCell> _createTableViewCell();
    [[nodiscard]] static KZManualDataEntryTableViewCellRef _createKZManualDataEntryTableViewCellWithDisplayName(
        const std::string& displayName, const std::optional<std::string>& unitName, KZManualDataEntryType entryType,
        bool highlightWhenEditing);
    void _didUpdateValue();

private:
    std::optional<int64_t> _identifier;
    std::string _title;
    std::optional<std::string> _secondaryLabel;
    TKDelegateReference<KZAddDataManualEntryItemDelegate> _delegate;
};

using KZAddDataManualEntryItemRef = std::shared_ptr<KZAddDataManualEntryItem>;

// One row of a picker list, the list coming from its data source.
class KZAddDataManualEntrySpinner final : public KZAddDataManualEntryItem,
                                          public TKPickerViewDataSource,
                                          public TKPickerViewDelegate {
public:
    KZAddDataManualEntrySpinner() = default;

    [[nodiscard]] std::shared_ptr<KZAddDataManualEntrySpinnerDataSource> dataSource() const
    {
        return _dataSource.lock();
    }
    void setDataSource(const std::shared_ptr<KZAddDataManualEntrySpinnerDataSource>& dataSource)
    {
        _dataSource.set(dataSource);
    }
    void setUnownedDataSource(KZAddDataManualEntrySpinnerDataSource* dataSource) { _dataSource.setUnowned(dataSource); }
    [[nodiscard]] int64_t selectedPickerViewIndex() const { return _selectedPickerViewIndex; }
    [[nodiscard]] const std::shared_ptr<TKPickerView>& pickerView() const { return _pickerView; }

    KZManualEntryValue generateValue() override;
    // A row index; one outside the list selects the first row.
    void setValue(const KZManualEntryValue& value) override;
    void beginEditing() override;
    std::vector<std::shared_ptr<TKTableViewCell>> tableViewCells() override;
    void setTitle(const std::string& title) override;

    int64_t numberOfComponentsInPickerView(TKPickerView&) override { return 1; }
    int64_t numberOfRowsInComponent(TKPickerView& pickerView, int64_t component) override;
    std::shared_ptr<TKView> viewForRow(
        TKPickerView& pickerView, int64_t row, int64_t component, const std::shared_ptr<TKView>& reusingView) override;
    void didSelectRow(TKPickerView& pickerView, int64_t row, int64_t component) override;

private:
    [[nodiscard]] int64_t _rowCount();
    [[nodiscard]] int64_t _validRow(int64_t row);
    void _updateTableViewCellValue();

    std::shared_ptr<TKPickerView> _pickerView;
    KZManualDataEntryTableViewCellRef _tableViewCell;
    int64_t _selectedPickerViewIndex = 0;
    TKDelegateReference<KZAddDataManualEntrySpinnerDataSource> _dataSource;
};
