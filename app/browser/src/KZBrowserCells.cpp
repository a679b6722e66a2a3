#include "KZBrowserCells.h"

#include "KZControllerManager.h"
#include "KZCurrentValueTableViewCell.h"
#include "KZDashboardChartItem.h"
#include "KZDashboardTableViewCell_Merrow.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"

namespace {

template <class Protocol>
std::shared_ptr<Protocol> as(const TKTableViewCellRef& cell)
{
    return std::dynamic_pointer_cast<Protocol>(cell);
}

} // namespace

TKTableViewCellRef KZMakeDashboardChartCell(const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>& controllerManager,
    int64_t timeScope)
{
    return KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyleDefault, reuseIdentifier, controllerManager->dateCache(),
        controllerManager->unitController(), timeScope);
}

TKTableViewCellRef KZMakeCurrentValueCell(const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>& controllerManager)
{
    return KZCurrentValueTableViewCell::create(reuseIdentifier, controllerManager->dateCache());
}

TKTableViewCellRef KZMakeActivityRingCell(const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>&)
{
    return std::make_shared<_KZBrowserValueCardCell>(reuseIdentifier, 110);
}

void KZSetCellSources(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setPrimaryValueSource(item, item, item);
}

void KZSetCellPrimaryValueSource(const TKTableViewCellRef& cell, const std::shared_ptr<KZDashboardChartItem>& item)
{
    if (auto currentValue = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(cell)) {
        currentValue->setPrimaryValueSource(item);
        return;
    }
    KZSetCellSources(cell, item);
}

void KZSetCellTimeScope(const TKTableViewCellRef& cell, int64_t timeScope)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setTimeScope(timeScope);
}

void KZSetCellMarginMode(const TKTableViewCellRef& cell, uint64_t marginMode)
{
    if (auto currentValue = std::dynamic_pointer_cast<KZCurrentValueTableViewCell>(cell)) {
        currentValue->setMarginMode(marginMode);
        return;
    }
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setMarginMode(KZDashboardCellMarginMode(marginMode));
}

void KZSetCellDisplayMode(const TKTableViewCellRef& cell, uint64_t displayMode)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setDisplayMode(KZDashboardCellDisplayMode(displayMode));
}

double KZActivityRingCellPreferredHeight() { return 261; }

double KZDashboardChartCellPreferredHeight(const std::shared_ptr<KZDashboardChartItem>& chartSource, int64_t timeScope, uint64_t displayMode)
{
    return KZDashboardTableViewCell_Merrow::preferredCellHeightForChartSource(chartSource, timeScope, KZDashboardCellDisplayMode(displayMode));
}

// --- _KZBrowserValueCardCell ---

_KZBrowserValueCardCell::_KZBrowserValueCardCell(const std::string& reuseIdentifier, double height)
    : TKTableViewCell(TKTableViewCellStyleDefault, reuseIdentifier)
    , _height(height)
    , _background(std::make_shared<TKImageView>())
    , _icon(std::make_shared<TKImageView>())
    , _titleLabel(std::make_shared<TKLabel>())
    , _valueLabel(std::make_shared<TKLabel>())
    , _contextLabel(std::make_shared<TKLabel>())
{
    setSelectionStyle(TKTableViewCellSelectionStyleNone);
    setBackgroundColor(TKColor::clearColor());
    _titleLabel->setFont(TKFont::systemFontOfSize(15, TKFontWeightSemibold));
    _contextLabel->setFont(TKFont::systemFontOfSize(13));
    for (const auto& label : {_titleLabel, _valueLabel, _contextLabel}) label->setTextColor(TKColor::whiteColor());
    _background->layer().setCornerRadius(10);
    _background->setClipsToBounds(true);
    _icon->setContentMode(TKViewContentModeScaleAspectFit);
    auto content = contentView();
    for (const auto& view : std::initializer_list<std::shared_ptr<TKView>>{_background, _icon, _titleLabel, _valueLabel, _contextLabel}) {
        content->addSubview(view);
    }
}

void _KZBrowserValueCardCell::setPrimaryValueSource(std::shared_ptr<KZDashboardCellPrimaryValueSource> primaryValueSource,
    std::shared_ptr<KZDashboardCellSecondaryValueSource>, std::shared_ptr<KZDashboardCellChartSource>)
{
    if (primaryValueSource == _source) {
        _refresh();
        return;
    }
    _source = std::move(primaryValueSource);
    if (_source) {
        _source->setPrimaryValueSourceDelegate(std::dynamic_pointer_cast<KZDashboardCellPrimaryValueSourceDelegate>(shared_from_this()));
    }
    _refresh();
}

void _KZBrowserValueCardCell::setMarginMode(KZDashboardCellMarginMode marginMode)
{
    _marginMode = marginMode;
    setNeedsLayout();
}

void _KZBrowserValueCardCell::primaryValueSourceDidUpdate(KZDashboardCellPrimaryValueSource&) { _refresh(); }

TKRect _KZBrowserValueCardCell::_cardFrame() const
{
    const double inset = _marginMode == KZDashboardCellMarginModeCategory ? 20 : _marginMode == KZDashboardCellMarginModeDetail ? 4
                                                                                                                                : 8;
    const TKRect b = bounds();
    return {{inset, 4}, {b.size.width - 2 * inset, b.size.height - 8}};
}

TKRect _KZBrowserValueCardCell::forceTouchFrame() const
{
    TKRect card = _cardFrame();
    card.origin.x += frame().origin.x;
    card.origin.y += frame().origin.y;
    return card;
}

void _KZBrowserValueCardCell::_refresh()
{
    if (!_source) return;
    auto category = _source->dataCategory();
    auto dataUnit = _source->dataUnit();
    _background->setImage(category ? category->roundedCornerGradientWithHeight(_height - 8) : nullptr);
    _icon->setImage(dataUnit ? dataUnit->dataUnitIcon() : nullptr);
    _titleLabel->setText(dataUnit ? dataUnit->displayName() : std::string());
    auto value = _source->mostRecentValueWithValueFont(TKFont::systemFontOfSize(34, TKFontWeightLight),
        TKFont::preferredFontForTextStyle(TKFontTextStyleHeadline));
    value.setForegroundColor(TKColor::whiteColor());
    _valueLabel->setAttributedText(std::make_shared<TKAttributedString>(value));
    _contextLabel->setText(_source->primaryValueContextualText().value_or(""));
    setNeedsLayout();
}

void _KZBrowserValueCardCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect card = _cardFrame();
    _background->setFrame(card);
    const double x = card.origin.x + 12;
    _icon->setFrame({{x, card.origin.y + 10}, {20, 20}});
    _titleLabel->setFrame({{x + 26, card.origin.y + 10}, {card.size.width - 200, 20}});
    _contextLabel->setFrame({{card.origin.x + card.size.width - 170, card.origin.y + 10}, {158, 20}});
    _contextLabel->setTextAlignment(TKTextAlignmentRight);
    _valueLabel->setFrame({{x, card.origin.y + card.size.height - 48}, {card.size.width - 24, 42}});
}
