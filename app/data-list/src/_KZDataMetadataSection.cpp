/*
 * Supplies the sections of a screen about one health sample: plain key and value rows, a row that
 * opens the app access list, rows for associated sample types with a total or average, and a card
 * that opens a detailed report. Each section builds its own cells, and those that react to taps
 * open their screens themselves. The associated types section has changing state: its queries
 * start right after construction, a map holds the text for each type, and answers arrive on the
 * main queue, where the map is updated before the finishing block runs.
 */
#include "_KZDataMetadataSection.h"

#include "BSDateComponents.h"
#include "BSStringWithFormat.h"
#include "DQQueue.h"
#include "KZControllerManager.h"
#include "KZDataListScreens.h"
#include "KZDataMetadataViewController.h"
#include "KZDataProviders.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZSourceIcons.h"
#include "QSAdditions.h"
#include "QSDataUnitController.h"
#include "QSFormatting.h"
#include "QSHealthStore.h"
#include "QSSampleQuery.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSStatisticsQuery.h"
#include "QSUIFunctions.h"
#include "QSUnitController.h"
#include "TKColor.h"
#include "TKLayoutConstraint.h"
#include "TKNavigationController.h"
#include "_QSQueryUtilities.h"

#include <algorithm>

namespace {

// Shown while a type's statistics query runs, so the row already has its two-line layout.
const std::string KZAggregatePlaceholder = " ";

std::shared_ptr<QSDataUnitController> dataUnitControllerOf(
    const std::shared_ptr<KZControllerManager>& controllerManager)
{
    // A null manager, or one without a data unit controller, falls back to the shared instance, so
    // callers can use the result without a check of the manager.
    if (controllerManager && controllerManager->dataUnitController()) return controllerManager->dataUnitController();
    return QSDataUnitController::sharedInstance();
}

} // namespace

// --- Factories ---

std::shared_ptr<_KZDataMetadataSection> _KZDataMetadataSection::simpleSectionWithTitle(
    std::optional<std::string> title, std::vector<KZDetailRowData> rowData)
{
    return std::make_shared<_KZDataMetadataSimpleSection>(std::move(title), std::move(rowData));
}

std::shared_ptr<_KZDataMetadataSection> _KZDataMetadataSection::accessSectionWithSample(QSSampleRef sample,
    std::shared_ptr<QSHealthStore> healthStore, std::weak_ptr<TKNavigationController> navigationController)
{
    return std::make_shared<_KZDataMetadataAccessSection>(
        std::move(sample), std::move(healthStore), std::move(navigationController));
}

std::shared_ptr<_KZDataMetadataSection> _KZDataMetadataSection::subSampleTypeSectionWithTitle(
    std::optional<std::string> title, std::shared_ptr<KZControllerManager> controllerManager, QSSampleRef sample,
    std::vector<QSSampleTypeRef> subSampleTypes, std::optional<KZFixedAggregateValues> fixedAggregateValues,
    std::function<void()> aggregateQueryFinishedBlock)
{
    auto section = std::make_shared<_KZDataMetadataSubSampleTypeSection>(std::move(title), std::move(controllerManager),
        std::move(sample), std::move(subSampleTypes), std::move(fixedAggregateValues));
    // The queries start here and not in the constructor, because their callbacks use
    // weak_from_this(), which is empty until a shared_ptr owns the section.
    section->_submitSubSampleAggregateQueriesWithCompletion(std::move(aggregateQueryFinishedBlock));
    return section;
}

std::shared_ptr<_KZDataMetadataSection> _KZDataMetadataSection::detailedReportSectionWithTitle(
    std::optional<std::string> title, std::shared_ptr<KZControllerManager> controllerManager, std::string reportName,
    QSSampleRef sample)
{
    return std::make_shared<_KZDataMetadataShowDetailedReportSection>(
        std::move(title), std::move(controllerManager), std::move(reportName), std::move(sample));
}

// --- The cell ---

_KZDataMetadataCell::_KZDataMetadataCell(TKTableViewCellStyle style, const std::string& reuseIdentifier)
    : TKTableViewCell(style, reuseIdentifier)
{
    const auto& content = contentView();
    // The labels swap their usual places: the main label holds the value at the bottom, and the
    // detail label, if there is one, holds the caption above it.
    const auto& text = textLabel();
    text->setTranslatesAutoresizingMaskIntoConstraints(false);
    text->setLineBreakMode(TKLineBreakByWordWrapping);
    text->setNumberOfLines(0);
    std::vector<TKLayoutConstraintRef> constraints{
        text->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 16),
        text->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -16),
        text->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -6),
    };
    // The cell style decides whether there is a detail label, and with it what the main label's
    // top is tied to.
    if (const auto& detail = detailTextLabel()) {
        detail->setTranslatesAutoresizingMaskIntoConstraints(false);
        detail->setTextColor(TKColor::lightGrayColor());
        constraints.push_back(detail->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 16));
        constraints.push_back(detail->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -16));
        constraints.push_back(detail->topAnchor().constraintEqualToAnchor(content->topAnchor(), 9));
        // The gap is at least 1 point and not exactly 1, so in a row taller than its text the
        // extra height can open up between caption and value.
        constraints.push_back(text->topAnchor().constraintGreaterThanOrEqualToAnchor(detail->bottomAnchor(), 1));
    } else {
        // A single-line row: the name sits in the middle.
        constraints.push_back(text->topAnchor().constraintGreaterThanOrEqualToAnchor(content->topAnchor(), 6));
    }
    TKLayoutConstraint::activateConstraints(constraints);
    // Kept because sizeThatFits takes a non-empty list as the sign that the labels are laid out by
    // constraints.
    _constraints = std::move(constraints);
}

// This form sets no constraints. It suits cells that place their own subviews and need a certain
// height, which sizeThatFits then enforces as a minimum.
_KZDataMetadataCell::_KZDataMetadataCell(
    TKTableViewCellStyle style, const std::string& reuseIdentifier, double minimumHeightPoints)
    : TKTableViewCell(style, reuseIdentifier)
    , _minimumHeightPoints(minimumHeightPoints)
{
}

TKSize _KZDataMetadataCell::sizeThatFits(TKSize size) const
{
    // An open-ended width, taken to be half of TKFloatMax or more, is replaced by the cell's
    // present width, since text cannot wrap at an unlimited one.
    if (!_constraints.empty()) {
        // Long values wrap at the width the row will have (less what the accessory takes).
        const TKFloat width = size.width < TKFloatMax / 2 ? size.width : bounds().size.width;
        // The accessory's share is the cell's width less the content view's. For a 375 point cell
        // with a 340 point content view that is 35, which leaves 375 - 35 - 32 = 308 for the text;
        // the 32 is the two 16 point margins.
        const TKFloat controls = std::max<TKFloat>(
            0, bounds().size.width - const_cast<_KZDataMetadataCell*>(this)->contentView()->bounds().size.width);
        // This has to come before the base class measures, because the wrapping width decides the
        // number of lines and so the height.
        textLabel()->setPreferredMaxLayoutWidth(std::max<TKFloat>(1, width - controls - 32));
    }
    TKSize fitted = TKTableViewCell::sizeThatFits(size);
    fitted.height = std::max<TKFloat>(fitted.height, _minimumHeightPoints);
    return fitted;
}

void _KZDataMetadataCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    // The base places the labels in its own style; the constraints have the last word.
    contentView()->setNeedsLayout();
    // Doing this within the same pass keeps the base class's label positions from being drawn
    // first.
    contentView()->layoutIfNeeded();
}

// --- Simple section ---

_KZDataMetadataSimpleSection::_KZDataMetadataSimpleSection(
    std::optional<std::string> sectionTitle, std::vector<KZDetailRowData> rowData)
    : _KZDataMetadataSection(std::move(sectionTitle))
    , _rowData(std::move(rowData))
{
}

TKTableViewCellRef _KZDataMetadataSimpleSection::cellForIndex(uint64_t index, TKTableView& tableView)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("metadata");
    if (!cell) {
        cell = std::make_shared<_KZDataMetadataCell>(TKTableViewCellStyleSubtitle, "metadata");
        cell->setSelectionStyle(TKTableViewCellSelectionStyleNone);
        cell->setSeparatorInset({0, 0, 0, 0});
    }
    // An index past the data skips the texts but still returns a cell, so the table gets one in
    // each case.
    if (index < _rowData.size()) {
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText(_rowData[index].key());
        cell->textLabel()->setText(_rowData[index].value());
    }
    // The new text may wrap to a different number of lines than the one a reused cell showed
    // before.
    cell->setNeedsLayout();
    return cell;
}

// --- Access section ---

_KZDataMetadataAccessSection::_KZDataMetadataAccessSection(QSSampleRef sample,
    std::shared_ptr<QSHealthStore> healthStore, std::weak_ptr<TKNavigationController> navigationController)
    : _KZDataMetadataSection(std::nullopt)
    , _healthStore(std::move(healthStore))
    , _sample(std::move(sample))
    , _navigationController(std::move(navigationController))
{
}

TKTableViewCellRef _KZDataMetadataAccessSection::cellForIndex(uint64_t, TKTableView& tableView)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("access");
    if (!cell) {
        cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleDefault, "access");
        cell->setSeparatorInset({0, 0, 0, 0});
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    }
    cell->textLabel()->setText(KZLocalizedString("SHARE_DATA_TITLE"));
    cell->textLabel()->setFont(qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleBody));
    return cell;
}

// Pushes onto the navigation controller given at construction, not the one passed in, and animates
// whatever the last argument says.
void _KZDataMetadataAccessSection::selectCellForIndex(uint64_t, const std::shared_ptr<TKNavigationController>&, bool)
{
    // The screen comes from a registered maker. With no maker, no live navigation controller or a
    // null screen, the tap does nothing.
    const auto& maker = KZCurrentDataMetadataRecordScreenMakers().appAccessListViewController;
    auto navigation = _navigationController.lock();
    if (!maker || !navigation) return;
    if (auto screen = maker(_sample, _healthStore)) navigation->pushViewController(screen, true);
}

// --- Sub-sample type section ---

_KZDataMetadataSubSampleTypeSection::_KZDataMetadataSubSampleTypeSection(std::optional<std::string> sectionTitle,
    std::shared_ptr<KZControllerManager> controllerManager, QSSampleRef sample,
    std::vector<QSSampleTypeRef> subSampleTypes, std::optional<KZFixedAggregateValues> fixedAggregateValues)
    : _KZDataMetadataSection(std::move(sectionTitle))
    , _controllerManager(std::move(controllerManager))
    , _sample(std::move(sample))
    , _subSampleTypes(std::move(subSampleTypes))
{
    // Fixed values go into the map first, because the query step skips a quantity type that
    // already has an entry.
    if (fixedAggregateValues) {
        for (const auto& [type, text] : *fixedAggregateValues) _aggregationValue.emplace(type, text);
    }
}

std::optional<std::string> _KZDataMetadataSubSampleTypeSection::aggregationValue(const QSSampleTypeRef& type) const
{
    auto found = _aggregationValue.find(type);
    // No entry means that no value was given and no query was started, and the row then shows its
    // name alone. A query still running has the placeholder as its entry.
    if (found == _aggregationValue.end()) return std::nullopt;
    return found->second;
}

void _KZDataMetadataSubSampleTypeSection::_submitSubSampleAggregateQueriesWithCompletion(
    std::function<void()> aggregateQueryFinishedBlock)
{
    // The finishing block is copied into each query, so it can run several times, once per stored
    // answer, and not once for the whole set. It must cope with other rows still showing the
    // placeholder.
    for (const auto& type : _subSampleTypes) {
        // The identifier is looked up as a quantity type; a type that is not one gives null and
        // goes on to the category test below.
        if (auto quantityType = QSObjectType::quantityTypeForIdentifier(type->identifier())) {
            // A fixed total (a workout's energy or distance) is never asked again.
            if (_aggregationValue.contains(type)) continue;
            switch (_associatedSampleAggregationStyle(*quantityType)) {
            case KZAssociatedSampleAggregationStyleAverage:
                _submitAverageAggregateQueryForQuantityType(quantityType, aggregateQueryFinishedBlock);
                break;
            case KZAssociatedSampleAggregationStyleSum:
                _submitSumAggregateQueryForQuantityType(quantityType, aggregateQueryFinishedBlock);
                break;
            // No query and no map entry, so the row stays a single line.
            case KZAssociatedSampleAggregationStyleNone: break;
            }
        } else if (type == QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour)) {
            // Among the types that are not quantities, only this one gets a query.
            _submitCountStandHourQueryForSampleType(type, aggregateQueryFinishedBlock);
        }
    }
}

QSPredicateRef _KZDataMetadataSubSampleTypeSection::_subSampleAggregatePredicate(const QSSampleTypeRef& type) const
{
    const auto hooks = KZDataMetadataSampleHooksForSample(*_sample);
    QSPredicateRef listPredicate;
    // The data list's own default filter takes part only if the type has a data unit and a
    // provider; otherwise listPredicate stays null and is passed on as it is.
    if (auto dataUnit = dataUnitControllerOf(_controllerManager)->dataUnitForType(type)) {
        if (auto provider = kz_listViewControllerDataProviderWithControllerManager(
                dataUnit, _controllerManager, _controllerManager->unitController())) {
            listPredicate = provider->defaultQueryPredicate();
        }
    }
    // Joins the list's filter with the condition that ties samples to this one. selectCellForIndex
    // joins the same two kinds of condition, so the figure in the row goes with the list behind
    // it.
    return QSUIPredicateMatchingPredicates(listPredicate, hooks->subSamplePredicate(_sample));
}

void _KZDataMetadataSubSampleTypeSection::_submitSumAggregateQueryForQuantityType(
    const QSQuantityTypeRef& type, std::function<void()> aggregateQueryFinishedBlock)
{
    _submitStatisticsQuery(type, QSStatisticsOptionCumulativeSum, std::move(aggregateQueryFinishedBlock));
}

void _KZDataMetadataSubSampleTypeSection::_submitAverageAggregateQueryForQuantityType(
    const QSQuantityTypeRef& type, std::function<void()> aggregateQueryFinishedBlock)
{
    _submitStatisticsQuery(type, QSStatisticsOptionDiscreteAverage, std::move(aggregateQueryFinishedBlock));
}

// Serves both the sum and the average. The options value sets up the query and later tells the
// callback which result to read, so the two cannot disagree.
void _KZDataMetadataSubSampleTypeSection::_submitStatisticsQuery(
    const QSQuantityTypeRef& type, uint64_t options, std::function<void()> aggregateQueryFinishedBlock)
{
    // The query can outlive the section, so its callback holds the section weakly and drops the
    // answer once the section is gone.
    std::weak_ptr<_KZDataMetadataSection> weakSelf = weak_from_this();
    auto query = std::make_shared<QSStatisticsQuery>(type, _subSampleAggregatePredicate(type), options,
        [weakSelf, type, options, aggregateQueryFinishedBlock](const std::shared_ptr<QSStatisticsQuery>&,
            const std::optional<QSStatistics>& statistics, const BSErrorRef& error) {
            // The map is read while cells are built, so the answer moves to the main queue before
            // it touches the map.
            DQQueue::main()->async([weakSelf, type, options, statistics, error, aggregateQueryFinishedBlock] {
                auto self = std::static_pointer_cast<_KZDataMetadataSubSampleTypeSection>(weakSelf.lock());
                if (!self) return;
                if (error) {
                    QSLogLegacy().error("Error from sub-sample statistics query of type %@: %@", type->identifier(),
                        error->description());
                }
                std::optional<QSQuantity> quantity;
                if (!error && statistics) {
                    // Any option other than the cumulative sum is read as an average, so a further
                    // option would need its own case here.
                    quantity = options == QSStatisticsOptionCumulativeSum ? statistics->sumQuantity()
                                                                          : statistics->averageQuantity();
                }
                // A failed query or no samples is no value, never a measured 0.
                self->_updateAggregateValue(self->_formattedValueWithUnits(quantity, type).value_or(KZNoDataString()),
                    type, aggregateQueryFinishedBlock);
            });
        });
    _controllerManager->healthStore()->executeQuery(query);
    // Stored after the query is handed over, yet it does not replace the answer when this runs on
    // the main queue: the answer is written by a block queued there, which has to wait until this
    // call is over.
    _aggregationValue[type] = KZAggregatePlaceholder;
}

void _KZDataMetadataSubSampleTypeSection::_submitCountStandHourQueryForSampleType(
    const QSSampleTypeRef& type, std::function<void()> aggregateQueryFinishedBlock)
{
    std::weak_ptr<_KZDataMetadataSection> weakSelf = weak_from_this();
    // The dates are copied so that the callback can count the hours without reaching into the
    // section, which may be gone by then.
    const BSDate start = _sample->startDate();
    const BSDate end = _sample->endDate();
    auto query
        = std::make_shared<QSSampleQuery>(type, _subSampleAggregatePredicate(type), 0, std::vector<QSSortDescriptor>{},
            [weakSelf, type, start, end, aggregateQueryFinishedBlock](const std::shared_ptr<QSSampleQuery>&,
                const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
                if (error) {
                    // The row keeps its placeholder.
                    QSLogLegacy().error(
                        "Error from stand hour query of type %@: %@", type->identifier(), error->description());
                    // The finishing block is not called on this path. The statistics query
                    // differs: after an error it still stores the no-data text and calls the
                    // block.
                    return;
                }
                // The helper is asked for intervals of one hour between the sample's start and
                // end. An hour counts once if any of its values is 0.0, however many it holds:
                // hours with the values {0}, {1} and {0, 1} give a count of 2.
                BSDateComponents hour;
                hour.setHour(1);
                int64_t count = 0;
                for (const auto& interval :
                    _QSQueryUtilities::calculateIncludedValuesWithSamples(samples, start, end, hour)) {
                    if (std::find(interval.values.begin(), interval.values.end(), 0.0) != interval.values.end())
                        ++count;
                }
                const std::string text = QSLocalizedStringForNumberWithTemplate(double(count), 1);
                // Only the finished text crosses to the main queue, where the section is locked
                // and its map changed.
                DQQueue::main()->async([weakSelf, type, text, aggregateQueryFinishedBlock] {
                    auto self = std::static_pointer_cast<_KZDataMetadataSubSampleTypeSection>(weakSelf.lock());
                    if (self) self->_updateAggregateValue(text, type, aggregateQueryFinishedBlock);
                });
            });
    _controllerManager->healthStore()->executeQuery(query);
    _aggregationValue[type] = KZAggregatePlaceholder;
}

std::optional<std::string> _KZDataMetadataSubSampleTypeSection::_formattedValueWithUnits(
    const std::optional<QSQuantity>& quantity, const QSSampleTypeRef& type) const
{
    // Each step that can fail ends in nullopt: no quantity, no unit, no conversion to that unit,
    // or no formatted number. The statistics callback turns that into the no-data text.
    if (!quantity) return std::nullopt;
    const auto dataUnit = dataUnitControllerOf(_controllerManager)->dataUnitForType(type);
    const auto& unitController = _controllerManager->unitController();
    const auto unit = dataUnit && unitController ? unitController->unitForDataUnit(dataUnit) : std::nullopt;
    // A missing data unit or unit controller also ends here, so the code below can use both
    // without further checks.
    if (!unit) return std::nullopt;
    const auto value = quantity->tryDoubleValueForUnit(*unit);
    if (!value) return std::nullopt;
    const auto number = KZStringForValueWithFormattingContext(
        *value, dataUnit, unitController, false, nullptr, KZValueFormattingContextList);
    if (!number) return std::nullopt;
    const std::string unitName = unitController->localizedDisplayNameForDataUnit(dataUnit);
    // Without a unit name the number stands alone, with no stray separator after it.
    return unitName.empty() ? *number : KZStringForValueAndUnit(*number, unitName);
}

void _KZDataMetadataSubSampleTypeSection::_updateAggregateValue(
    const std::string& value, const QSSampleTypeRef& type, const std::function<void()>& aggregateQueryFinishedBlock)
{
    // The text is stored before the block runs, so a block that reloads the row already finds the
    // new value. An empty block is allowed.
    _aggregationValue[type] = value;
    if (aggregateQueryFinishedBlock) aggregateQueryFinishedBlock();
}

TKTableViewCellRef _KZDataMetadataSubSampleTypeSection::cellForIndex(uint64_t index, TKTableView& tableView)
{
    // at() throws for an index past the end, whereas selectCellForIndex ignores such an index.
    const auto& type = _subSampleTypes.at(index);
    const auto value = aggregationValue(type);
    // Two kinds of row share the identifier; a dequeued cell of the wrong style is not used.
    auto cell = tableView.dequeueReusableCellWithIdentifier("sub_samples");
    // Any entry in the map, even the placeholder, asks for the two-line style, so the row keeps
    // its style when the answer replaces the placeholder.
    const TKTableViewCellStyle style = value ? TKTableViewCellStyleSubtitle : TKTableViewCellStyleDefault;
    if (!cell || cell->style() != style) cell = std::make_shared<_KZDataMetadataCell>(style, "sub_samples");
    cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
    const std::string name
        = KZDataMetadataViewController::_displayNameForSampleType(type, *dataUnitControllerOf(_controllerManager))
              .value_or(std::string());
    // The caption is worked out for both kinds of row but shown only beside a value. For the
    // average and sum styles the name is set into a localised template; with style None it stays
    // the plain name.
    std::string caption = name;
    switch (_associatedSampleAggregationStyle(*type)) {
    case KZAssociatedSampleAggregationStyleAverage:
        caption = BSStringWithFormat(KZLocalizedString("WORKOUT_SAMPLE_TYPE_AVERAGE %@"), name);
        break;
    case KZAssociatedSampleAggregationStyleSum:
        caption = BSStringWithFormat(KZLocalizedString("WORKOUT_SAMPLE_TYPE_TOTAL %@"), name);
        break;
    case KZAssociatedSampleAggregationStyleNone: break;
    }
    if (value) {
        cell->textLabel()->setText(*value);
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText(caption);
    } else {
        // Without a value the main label takes the plain name, since this style is used for rows
        // that have no caption.
        cell->textLabel()->setText(name);
    }
    cell->setNeedsLayout();
    return cell;
}

void _KZDataMetadataSubSampleTypeSection::selectCellForIndex(
    uint64_t index, const std::shared_ptr<TKNavigationController>& navigationController, bool animated)
{
    // A bad index or a missing navigation controller makes the tap do nothing, as do a missing
    // data unit, provider or list further down.
    if (index >= _subSampleTypes.size() || !navigationController) return;
    const auto& type = _subSampleTypes[index];
    const auto dataUnit = dataUnitControllerOf(_controllerManager)->dataUnitForType(type);
    if (!dataUnit) return;
    auto provider = kz_listViewControllerDataProviderWithControllerManager(
        dataUnit, _controllerManager, _controllerManager->unitController(), false);
    if (!provider) return;
    // The provider's own filter is kept and narrowed to the samples that belong to this one. This
    // comes before the list is made, so the list does not start out with the wider filter.
    provider->setDefaultQueryPredicate(QSUIPredicateMatchingPredicates(
        provider->defaultQueryPredicate(), KZDataMetadataSampleHooksForSample(*_sample)->subSamplePredicate(_sample)));
    auto list = KZMakeDataListViewController(dataUnit, _controllerManager, provider);
    if (!list) return;
    // Gives the list the same name as the tapped row, or an empty title if the type has no display
    // name.
    list->setTitle(
        KZDataMetadataViewController::_displayNameForSampleType(type, *dataUnitControllerOf(_controllerManager))
            .value_or(std::string()));
    navigationController->pushViewController(list, animated);
}

// --- Detailed-report section ---

_KZDataMetadataShowDetailedReportSection::_KZDataMetadataShowDetailedReportSection(
    std::optional<std::string> sectionTitle, std::shared_ptr<KZControllerManager> controllerManager,
    std::string reportName, QSSampleRef sample)
    : _KZDataMetadataSection(std::move(sectionTitle))
    , _controllerManager(std::move(controllerManager))
    , _reportName(std::move(reportName))
    , _sample(std::move(sample))
{
}

std::shared_ptr<TKImage> _KZDataMetadataShowDetailedReportSection::documentImageForXMLFiles()
{
    // The first call looks the image up and later calls return the same one. If the bundle has no
    // such image, a 35 by 35 placeholder is used for good.
    static const std::shared_ptr<TKImage> image = [] {
        auto named = QSSendaraImageNamed("cda_doc");
        return named ? named : KZPlaceholderImageWithSize(35, 35);
    }();
    return image;
}

TKTableViewCellRef _KZDataMetadataShowDetailedReportSection::cellForIndex(uint64_t, TKTableView& tableView)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("report_detail_cell");
    std::shared_ptr<TKLabel> label;
    std::shared_ptr<TKImageView> imageView;
    if (cell) {
        // A reused cell already has its card, so its label and image view are found again by the
        // tags 1 and 2 set below. A view of another type gives null, which the checks at the end
        // allow for.
        label = std::dynamic_pointer_cast<TKLabel>(cell->contentView()->viewWithTag(1));
        imageView = std::dynamic_pointer_cast<TKImageView>(cell->contentView()->viewWithTag(2));
    } else {
        // All sizes follow from the table's width when the cell is made and are not worked out
        // again on reuse. A width of 400 gives a height of 200 and a card of 125.6 by 146.6.
        const TKFloat width = tableView.frame().size.width;
        const TKFloat height = width * 0.5;
        // The height goes in as the cell's minimum; this constructor sets no constraints that
        // could hold the row open around the card.
        cell = std::make_shared<_KZDataMetadataCell>(TKTableViewCellStyleDefault, "report_detail_cell", height);
        const TKFloat cardWidth = width * 0.314;
        const TKFloat cardHeight = height * 0.733;
        // height is half the width, so it doubles as the horizontal centre. In the 400 point
        // example the card starts at x = 200 - 62.8 = 137.2 and y = 100 - 73.3 = 26.7.
        auto card = std::make_shared<TKView>(
            TKRect{{height - cardWidth * 0.5, height * 0.5 - cardHeight * 0.5}, {cardWidth, cardHeight}});
        card->layer().setCornerRadius(15);
        // Without clipping, the image could be drawn over the rounded corners.
        card->setClipsToBounds(true);
        card->layer().setBorderWidth(0.5);
        card->layer().setBorderColor(TKColor::blackColor());
        cell->contentView()->addSubview(card);
        // The card is split at 0.763 of its height, with the image above and the name in a 14
        // point line below. For a card 146.6 high the split is at about 111.9.
        label = std::make_shared<TKLabel>(TKRect{{0, cardHeight * 0.763}, {cardWidth, 14}});
        label->setTag(1);
        label->setFont(TKFont::systemFontOfSize(12));
        label->setTextAlignment(TKTextAlignmentCenter);
        card->addSubview(label);
        imageView = std::make_shared<TKImageView>(TKRect{{0, 0}, {cardWidth, cardHeight * 0.763}});
        imageView->setTag(2);
        imageView->setContentMode(TKViewContentModeCenter);
        card->addSubview(imageView);
    }
    // The name and image are set for new and reused cells alike, since a reused one may have shown
    // another report.
    if (label) label->setText(_reportName);
    if (imageView) imageView->setImage(documentImageForXMLFiles());
    return cell;
}

void _KZDataMetadataShowDetailedReportSection::selectCellForIndex(
    uint64_t, const std::shared_ptr<TKNavigationController>& navigationController, bool animated)
{
    // Held weakly while the report is fetched, so a navigation controller that has gone away in
    // the meantime is not kept alive and the answer is dropped.
    std::weak_ptr<TKNavigationController> weakNavigation = navigationController;
    // Copied so that the callback does not need the section, which may be gone when the data
    // arrives.
    const std::string name = _reportName;
    KZDataMetadataSampleHooksForSample(*_sample)->fetchDetailedReportWithHealthStore(_sample,
        _controllerManager->healthStore(),
        [weakNavigation, name, animated](const std::optional<BSData>& data, const BSErrorRef& error) {
            // With an error or no data the tap has no visible effect, and no empty screen is
            // pushed.
            if (!data || error) return;
            // Screens are made and pushed on the main queue, so the data is carried over to it
            // first.
            DQQueue::main()->async([weakNavigation, name, animated, data] {
                auto navigation = weakNavigation.lock();
                // The maker is looked up when the data arrives and not at the tap, so the one
                // registered at that time is used.
                const auto& maker = KZCurrentDataMetadataRecordScreenMakers().documentDetailViewController;
                if (!navigation || !maker) return;
                if (auto screen = maker(*data)) {
                    screen->setTitle(name);
                    navigation->pushViewController(screen, animated);
                }
            });
        });
}
