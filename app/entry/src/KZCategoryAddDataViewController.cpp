/*
 * Lets a person record a category sample by choosing a value from a list, if the data unit has
 * one, and a date or a date range. The kind of date item is fixed at construction by
 * useSingleStartAndEndDate(), and selectedDateRange() asks the same question again to read it
 * back. The list works by position: titles, default row and chosen value all rest on the order
 * given by kz_valueOrderForAddDataViewController().
 */
#include "KZCategoryAddDataViewController.h"

#include "KZCategoryValues.h"
#include "KZControllerManager.h"
#include "KZEntrySupport.h"
#include "QSCategorySample.h"

#include <algorithm>

KZCategoryAddDataViewController::KZCategoryAddDataViewController(QSDataUnitRef dataUnit,
    std::shared_ptr<KZControllerManager> controllerManager, std::shared_ptr<QSUnitController> unitController,
    std::optional<BSDate> initialStartDate)
    : KZAddDataViewController(
        std::move(dataUnit), std::move(controllerManager), std::move(unitController), std::move(initialStartDate))
{
    // Calls made from a constructor use this class's own methods, even where a subclass overrides
    // them.
    _createEntryItems();
}

bool KZCategoryAddDataViewController::useSingleStartAndEndDate()
{
    const int64_t identifier = dataUnit()->dataUnitIdentifier();
    // For these identifiers one date serves as both start and end. The answer must not change
    // during the life of the screen, because the item made from it holds either a date or a range.
    return identifier == 77 || identifier == 78 || identifier == 79 || identifier == 82;
}

void KZCategoryAddDataViewController::_createEntryItems()
{
    const BSDate latest = oneMinuteBeforeEndOfDayMidnight(*controllerManager()->dateCache());
    if (useSingleStartAndEndDate()) {
        _dateEntryItem = KZAddDataManualEntryItem::dateTimeItemWithMaximumDate(latest);
        _dateEntryItem->setTitle(_localizedString("DATE"));
    } else {
        _dateEntryItem = KZAddDataManualEntryItem::twoPartDateRangeItemWithMaximumEndDate(latest);
    }
    _dateEntryItem->setUnownedDelegate(this);
    const auto titles = _orderedTitlesForCategoryValuePicker();
    // Without titles there is no list item; the screen then has one section, and the saved value
    // is 0.
    _categoryValueEntryItem = titles.empty()
        ? nullptr
        : KZAddDataManualEntryItem::multiSelectItemWithEntries(titles, _defaultSelectedIndex());
}

std::vector<std::string> KZCategoryAddDataViewController::_orderedTitlesForCategoryValuePicker() const
{
    std::vector<std::string> titles;
    const auto labels = kz_enumeratedValueLabels(*dataUnit());
    for (int64_t value : kz_valueOrderForAddDataViewController(*dataUnit())) {
        std::string title;
        if (labels) {
            if (const auto found = labels->find(value); found != labels->end()) title = found->second;
        }
        // Added even when no label was found, leaving an empty title. Skipping it would shift the
        // later rows, and a tap would then save the wrong value.
        titles.push_back(title);
    }
    return titles;
}

// Finds the row of the default value: with the order 1, 0, 2 and a default of 0 the result is 1.
// No default, or one that is not in the order, selects the first row.
int64_t KZCategoryAddDataViewController::_defaultSelectedIndex() const
{
    const auto order = kz_valueOrderForAddDataViewController(*dataUnit());
    const auto value = kz_defaultValueForAddDataViewController(*dataUnit());
    if (!value) return 0;
    const auto found = std::find(order.begin(), order.end(), *value);
    return found == order.end() ? 0 : static_cast<int64_t>(found - order.begin());
}

int64_t KZCategoryAddDataViewController::numberOfSections() { return _hasCategoryValueEntryItem() ? 2 : 1; }

std::vector<KZAddDataManualEntryItemRef> KZCategoryAddDataViewController::manualEntryItemsForSection(int64_t section)
{
    if (_hasCategoryValueEntryItem()) {
        if (section == 0) return {_categoryValueEntryItem};
        if (section == 1) return {_dateEntryItem};
        return {};
    }
    return section == 0 ? std::vector<KZAddDataManualEntryItemRef>{_dateEntryItem}
                        : std::vector<KZAddDataManualEntryItemRef>{};
}

QSValueRange<BSDate> KZCategoryAddDataViewController::selectedDateRange()
{
    if (useSingleStartAndEndDate()) {
        const auto date = _dateEntryItem->dateValue();
        // Without a date both ends are empty, and generateQSObjects() then returns nothing.
        return QSValueRange<BSDate>(date, date);
    }
    return _dateEntryItem->dateRangeValue().value_or(QSValueRange<BSDate>());
}

int64_t KZCategoryAddDataViewController::_selectedCategoryValue()
{
    if (!_categoryValueEntryItem) return 0;
    const auto order = kz_valueOrderForAddDataViewController(*dataUnit());
    // The item's number is a row and not a category value: with the order 1, 0, 2, row 2 gives the
    // value 2 and row 0 gives 1. A negative number becomes a very large one in the cast, so the
    // test below catches it as well.
    const auto index = static_cast<size_t>(_categoryValueEntryItem->numberValue().value_or(0));
    return index < order.size() ? order[index] : 0;
}

std::vector<QSObjectRef> KZCategoryAddDataViewController::generateQSObjects()
{
    const auto range = selectedDateRange();
    // The cast gives null when the sample type is not a category type, and nothing is saved in
    // that case.
    auto type = std::dynamic_pointer_cast<const QSCategoryType>(dataUnit()->sampleType());
    if (!type || !range.minValue() || !range.maxValue()) return {};
    return {QSCategorySample::categorySampleWithType(
        type, _selectedCategoryValue(), *range.minValue(), *range.maxValue(), defaultMetadata())};
}
