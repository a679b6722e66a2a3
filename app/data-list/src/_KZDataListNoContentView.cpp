/*
 * Shows a centred, wrapping title that takes no touches, making its label on first use and placing
 * it again on each layout pass.
 */
#include "_KZDataListNoContentView.h"

#include "TKColor.h"
#include "TKFont.h"

_KZDataListNoContentView::_KZDataListNoContentView(const std::string& title)
    : _title(title)
{
    setBackgroundColor(TKColor::clearColor());
    setUserInteractionEnabled(false);
}

const std::shared_ptr<TKLabel>& _KZDataListNoContentView::titleLabel()
{
    if (!_titleLabel) {
        _titleLabel = std::make_shared<TKLabel>();
        _titleLabel->setText(_title);
        _titleLabel->setFont(TKFont::systemFontOfSize(28, TKFontWeightMedium));
        _titleLabel->setTextColor(TKColor::grayColor());
        _titleLabel->setTextAlignment(TKTextAlignmentCenter);
        _titleLabel->setNumberOfLines(0);
        addSubview(_titleLabel);
    }
    return _titleLabel;
}

void _KZDataListNoContentView::layoutSubviews()
{
    TKView::layoutSubviews();
    const auto& label = titleLabel();
    const TKRect b = bounds();
    // A view 320 wide leaves 280 for the text, with 20 on either side; a title 60 high in a view
    // 400 high starts at y = 170.
    const TKSize fit = label->sizeThatFits({b.size.width - 40, TKFloatMax});
    label->setFrame({{20, (b.size.height - fit.height) / 2}, {b.size.width - 40, fit.height}});
}
