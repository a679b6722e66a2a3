#include "KZBrowserCells.h"

#include "KZDashboardChartItem.h"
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

TKTableViewCellRef KZMakeDashboardChartCell(const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>&, int64_t timeScope)
{
    auto cell = std::make_shared<_KZBrowserValueCardCell>(reuseIdentifier, 110);
    cell->setTimeScope(timeScope);
    return cell;
}

TKTableViewCellRef KZMakeCurrentValueCell(const std::string& reuseIdentifier, const std::shared_ptr<KZControllerManager>&)
{
    return std::make_shared<_KZBrowserValueCardCell>(reuseIdentifier, 82);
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
    KZSetCellSources(cell, item);
}

void KZSetCellTimeScope(const TKTableViewCellRef& cell, int64_t timeScope)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setTimeScope(timeScope);
}

void KZSetCellMarginMode(const TKTableViewCellRef& cell, uint64_t marginMode)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setMarginMode(KZDashboardCellMarginMode(marginMode));
}

void KZSetCellDisplayMode(const TKTableViewCellRef& cell, uint64_t displayMode)
{
    if (auto chartCell = as<KZDataUnitDetailViewControllerChartCellType>(cell)) chartCell->setDisplayMode(KZDashboardCellDisplayMode(displayMode));
}

double KZActivityRingCellPreferredHeight() { return 261; }

double KZDashboardChartCellPreferredHeight(const std::shared_ptr<KZDashboardChartItem>& chartSource, int64_t timeScope, uint64_t displayMode)
{
    if (!chartSource || displayMode == KZDashboardCellDisplayModeValueOnly || chartSource->shouldHideChartForTimeScope(timeScope)) return 48;
    return 187;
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
