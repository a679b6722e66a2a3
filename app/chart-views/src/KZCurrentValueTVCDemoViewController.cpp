/*
 * Shows a plain table of sample value cells filled with invented readings. The constructor builds
 * the list of sources once from a fixed table of texts, and the table callbacks then look up a
 * source by row and hand it to a new or reused cell. The sources share one data category, while
 * each has a data unit of its own to carry the title.
 */
#include "KZCurrentValueTVCDemoViewController.h"

#include "KZControllerManager.h"
#include "KZCurrentValueTableViewCell.h"
#include "QSDataCategory.h"
#include "TKTableView.h"

namespace {

const char KZCurrentValueDemoReuseIdentifier[] = "KZCurrentValueTableViewCell";

} // namespace

KZCurrentValueTVCDemoFakeDataUnit::KZCurrentValueTVCDemoFakeDataUnit()
    : QSDataUnit(BSValue::dictionary())
{
}

// The space before the unit belongs to the unit's run, so it takes the unit font. "10,000" and
// "steps" become "10,000 steps", while an empty unit adds nothing and leaves no trailing space
// after "Indeterminate".
TKAttributedString KZCurrentValueTVCDemoFakePrimaryValueSource::mostRecentValueWithValueFont(
    const TKFontRef& valueFont, const TKFontRef& unitFont)
{
    TKAttributedString text(_mostRecentValueText, TKTextAttributes(valueFont));
    text.appendString(
        _mostRecentUnitText.empty() ? std::string() : " " + _mostRecentUnitText, TKTextAttributes(unitFont));
    return text;
}

KZCurrentValueTVCDemoViewController::KZCurrentValueTVCDemoViewController(
    std::shared_ptr<KZControllerManager> controllerManager)
    : TKTableViewController(TKTableViewStylePlain)
    , _controllerManager(std::move(controllerManager))
{
    // Building the sources reads categories through the controller manager, so that member must
    // already be set, as the initializer list ensures.
    _dataSources = createDataSources();
}

void KZCurrentValueTVCDemoViewController::viewDidLoad()
{
    TKTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(TKTableViewCellSeparatorStyleNone);
}

int64_t KZCurrentValueTVCDemoViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    return static_cast<int64_t>(_dataSources.size());
}

TKTableViewCellRef KZCurrentValueTVCDemoViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    // The cast is null both when no cell waits for reuse and when the waiting cell has another
    // type; either way a new one is made.
    auto cell = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(KZCurrentValueDemoReuseIdentifier));
    if (!cell)
        cell = KZCurrentValueTableViewCell::create(KZCurrentValueDemoReuseIdentifier, _controllerManager->dateCache());
    const auto& source = _dataSources.at(static_cast<size_t>(indexPath.row));
    // A reused cell still holds the source and margin of its earlier row, so both are set every
    // time.
    cell->setPrimaryValueSource(source);
    cell->setMarginMode(source->marginMode());
    return cell;
}

std::optional<TKFloat> KZCurrentValueTVCDemoViewController::heightForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    return KZCurrentValueTableViewCell::preferredHeight();
}

std::vector<std::shared_ptr<KZCurrentValueTVCDemoFakePrimaryValueSource>>
KZCurrentValueTVCDemoViewController::createDataSources() const
{
    struct Texts {
        const char* displayName;
        const char* value;
        const char* unit;
        const char* context;
    };
    static const Texts texts[] = {
        {"Schritte", "18.625", "Schritte", "9.7., 18:41"},
        {"Steps", "10,000", "steps", "Last Updated: Today 12:00pm"},
        {"Ovulation Test Result", "Indeterminate", "", "Last Updated: Today 12:00pm"},
    };
    const auto& categories = _controllerManager->dataCategoryController()->allDataCategories();
    // With no categories the sources carry null, and the cell then shows no background image.
    const QSDataCategoryRef category = categories.empty() ? nullptr : categories.front();
    std::vector<std::shared_ptr<KZCurrentValueTVCDemoFakePrimaryValueSource>> sources;
    for (const Texts& entry : texts) {
        auto dataUnit = std::make_shared<KZCurrentValueTVCDemoFakeDataUnit>();
        dataUnit->setDisplayName(entry.displayName);
        auto source = std::make_shared<KZCurrentValueTVCDemoFakePrimaryValueSource>();
        source->setDataUnit(std::move(dataUnit));
        source->setDataCategory(category);
        source->setMostRecentValueText(entry.value);
        source->setMostRecentUnitText(entry.unit);
        source->setPrimaryValueContextualText(entry.context);
        // Mode 1 makes the cell inset its card by 20 on each side.
        source->setMarginMode(1);
        sources.push_back(std::move(source));
    }
    return sources;
}
