/*
 * Builds table cells and section header or footer views, lays out their content, and draws the
 * controls that are not views of their own. The accessory, reorder, delete and editing areas come
 * from small width and rectangle helpers, which layout, drawing and tap handling share so that a
 * control is hit where it is drawn. State setters only store a value and ask for layout or
 * display. Subviews are created in the constructors but attached to the cell later, at the latest
 * during layout.
 */
#include "TKTableViewCell.h"

#include "TKLayoutConstraint.h"
#include "TKTableView.h"

#include <cmath>

namespace {
// These widths are reserved by layout and used again for drawing and hit testing, so a change here
// moves all three together.
constexpr TKFloat kAccessoryWidth = 33;
constexpr TKFloat kEditingControlWidth = 38;
constexpr TKFloat kReorderControlWidth = 38;
constexpr TKFloat kDeleteButtonWidth = 82;
constexpr TKFloat kMargin = 15;
} // namespace

TKTableViewCell::TKTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKView(TKRectMake(0, 0, 320, 44))
    , _style(style)
    , _reuseIdentifier(std::move(reuseIdentifier))
{
    // The detail label exists only for styles other than the default one. Code that uses it must
    // test the pointer or the style first.
    setBackgroundColor(TKColor::whiteColor());
    _contentView = TKView::make<TKView>(bounds());
    _imageView = TKView::make<TKImageView>();
    _textLabel = TKView::make<TKLabel>();
    _textLabel->setFont(TKFont::systemFontOfSize(17));
    _contentView->addSubview(_imageView);
    _contentView->addSubview(_textLabel);
    if (style != TKTableViewCellStyleDefault) {
        _detailTextLabel = TKView::make<TKLabel>();
        if (style == TKTableViewCellStyleSubtitle) {
            _detailTextLabel->setFont(TKFont::systemFontOfSize(12));
        } else {
            _detailTextLabel->setFont(TKFont::systemFontOfSize(17));
            _detailTextLabel->setTextColor(TKColor::secondaryLabelColor());
        }
        if (style == TKTableViewCellStyleValue1) _detailTextLabel->setTextAlignment(TKTextAlignmentRight);
        if (style == TKTableViewCellStyleValue2) {
            _textLabel->setFont(TKFont::boldSystemFontOfSize(12));
            _textLabel->setTextColor(TKColor::systemBlueColor());
            _textLabel->setTextAlignment(TKTextAlignmentRight);
        }
        _contentView->addSubview(_detailTextLabel);
    }
}

// Attaches the cell's own views from back to front: background, selected background, content,
// accessory. It can be called repeatedly, because views already attached are left in place.
void TKTableViewCell::_installSubviews()
{
    // No shared pointer owns the object while its constructor runs, so a call from there does
    // nothing and the work is left to a later one.
    if (weak_from_this().expired()) return;
    size_t index = 0;
    for (auto* view : {&_backgroundView, &_selectedBackgroundView, &_contentView, &_accessoryView}) {
        if (!*view) continue;
        if ((*view)->superview().get() != this) insertSubviewAtIndex(*view, index);
        // Counts present views only, attached or not. Without a plain background, the selected
        // background gets index 0, the content 1 and the accessory 2.
        ++index;
    }
}

// Clears the state that belongs to the previous row. Text, image, accessory and editing state are
// not touched, so whoever fills the cell must set them again.
void TKTableViewCell::prepareForReuse()
{
    setHighlighted(false);
    setSelected(false);
    _setShowingDeleteConfirmation(false);
    setAlpha(1);
    setHidden(false);
}

void TKTableViewCell::setAccessoryType(TKTableViewCellAccessoryType type)
{
    _accessoryType = type;
    setNeedsLayout();
    setNeedsDisplay();
}

void TKTableViewCell::setAccessoryView(const std::shared_ptr<TKView>& view)
{
    // Setting the same view again is a no-op. Otherwise the old view is detached before its
    // pointer is replaced, as it would stay in the cell after that.
    if (_accessoryView == view) return;
    if (_accessoryView) _accessoryView->removeFromSuperview();
    _accessoryView = view;
    _installSubviews();
    setNeedsLayout();
}

void TKTableViewCell::setSelected(bool selected, bool)
{
    if (_selected == selected) return;
    _selected = selected;
    // Either flag is enough to keep the view shown, so ending a highlight on a selected row does
    // not hide it.
    if (_selectedBackgroundView) _selectedBackgroundView->setHidden(!(_selected || _highlighted));
    setNeedsDisplay();
}

void TKTableViewCell::setHighlighted(bool highlighted, bool)
{
    if (_highlighted == highlighted) return;
    _highlighted = highlighted;
    if (_selectedBackgroundView) _selectedBackgroundView->setHidden(!(_selected || _highlighted));
    setNeedsDisplay();
}

void TKTableViewCell::setBackgroundView(const std::shared_ptr<TKView>& view)
{
    if (_backgroundView) _backgroundView->removeFromSuperview();
    _backgroundView = view;
    _installSubviews();
    setNeedsLayout();
}

void TKTableViewCell::setSelectedBackgroundView(const std::shared_ptr<TKView>& view)
{
    if (_selectedBackgroundView) _selectedBackgroundView->removeFromSuperview();
    _selectedBackgroundView = view;
    // A view set while the cell is already selected or highlighted must show at once, because the
    // setters only update it when a flag changes.
    if (view) view->setHidden(!(_selected || _highlighted));
    _installSubviews();
    setNeedsLayout();
}

void TKTableViewCell::setEditing(bool editing, bool animated)
{
    if (_editing == editing) return;
    _editing = editing;
    // The delete button does not survive the end of editing.
    if (!editing) _showingDeleteConfirmation = false;
    setNeedsLayout();
    if (animated && TKView::areAnimationsEnabled()) {
        // The layout marked as needed above is carried out inside the animation block, so the
        // content slides to its new frame instead of jumping.
        TKView::animateWithDuration(0.3, [this] { layoutIfNeeded(); });
    }
    // The editing controls are drawn by the cell itself, so a new layout alone would not show
    // them.
    setNeedsDisplay();
}

void TKTableViewCell::_setShowsSeparator(bool shows, TKColorRef color, TKEdgeInsets tableInset)
{
    _showsSeparator = shows;
    _separatorColor = std::move(color);
    // The table's inset is only a default; one set on the cell itself stays in force.
    if (!_separatorInsetSet) _separatorInset = tableInset;
    setNeedsDisplay();
}

void TKTableViewCell::_setShowingDeleteConfirmation(bool showing)
{
    if (_showingDeleteConfirmation == showing) return;
    _showingDeleteConfirmation = showing;
    setNeedsLayout();
    setNeedsDisplay();
}

bool TKTableViewCell::_showsReorder() const { return _editing && _showsReorderControl; }

// Width reserved at the trailing edge for the accessory. A custom view counts only outside editing
// and brings a margin with it, so a view 20 wide takes 35.
TKFloat TKTableViewCell::_accessoryWidth() const
{
    TKTableViewCellAccessoryType type = _editing ? _editingAccessoryType : _accessoryType;
    if (_accessoryView && !_editing) return _accessoryView->bounds().size.width + kMargin;
    return type == TKTableViewCellAccessoryNone ? 0 : kAccessoryWidth;
}

// Also serves as the test for whether the insert or delete control exists: drawing and tap
// handling both skip it when this is 0.
TKFloat TKTableViewCell::_leadingEditingWidth() const
{
    if (!_editing || !_shouldIndentWhileEditing || _editingStyle == TKTableViewCellEditingStyleNone) return 0;
    return kEditingControlWidth;
}

TKRect TKTableViewCell::_reorderControlRect() const
{
    if (!_showsReorder()) return TKRectZero;
    TKRect b = bounds();
    return {{b.size.width - kReorderControlWidth, 0}, {kReorderControlWidth, b.size.height}};
}

// Stays at the right edge of the cell, while layout shifts the content left by the same width to
// uncover it.
TKRect TKTableViewCell::_deleteButtonRect() const
{
    if (!_showingDeleteConfirmation) return TKRectZero;
    TKRect b = bounds();
    return {{b.size.width - kDeleteButtonWidth, 0}, {kDeleteButtonWidth, b.size.height}};
}

TKRect TKTableViewCell::_accessoryRect() const
{
    TKFloat w = _accessoryWidth();
    if (w == 0) return TKRectZero;
    TKRect b = bounds();
    // The reorder control keeps the outermost place. In a cell 320 wide showing both, the
    // accessory ends at 282 and a built-in one starts at 249.
    TKFloat right = b.size.width - (_showsReorder() ? kReorderControlWidth : 0);
    return {{right - w, 0}, {w, b.size.height}};
}

void TKTableViewCell::layoutSubviews()
{
    _installSubviews();
    TKRect b = bounds();
    if (_backgroundView) _backgroundView->setFrame(b);
    if (_selectedBackgroundView) _selectedBackgroundView->setFrame(b);
    // In a cell 320 wide with an editing control, a reorder control and no accessory or
    // indentation, leading and trailing are 38 each, and the content view is 244 wide.
    TKFloat leading = _leadingEditingWidth() + _indentationLevel * _indentationWidth;
    TKFloat trailing = _accessoryWidth() + (_showsReorder() ? kReorderControlWidth : 0);
    // Moves the content without narrowing it, so the labels do not wrap anew when the delete
    // button appears.
    TKFloat shift = _showingDeleteConfirmation ? -kDeleteButtonWidth : 0;
    _contentView->setFrame(
        {{leading + shift, 0}, {std::max<TKFloat>(0, b.size.width - leading - trailing), b.size.height}});
    if (_accessoryView) {
        TKRect r = _accessoryRect();
        TKSize s = _accessoryView->bounds().size;
        // The view keeps its own size and is centred vertically. The reserved width includes the
        // margin, which becomes the gap to its right.
        _accessoryView->setFrame({{r.origin.x + shift, (b.size.height - s.height) / 2}, s});
        _accessoryView->setHidden(_editing);
    }

    TKRect content = _contentView->bounds();
    TKFloat x = kMargin;
    if (_imageView->image()) {
        TKSize s = _imageView->image()->size();
        // Images taller than the content are scaled down in proportion, and smaller ones are not
        // enlarged: 60 by 88 in a height of 44 becomes 30 by 44. An image without height keeps its
        // width, which avoids a division by zero.
        TKFloat h = std::min(s.height, content.size.height);
        TKFloat w = s.height > 0 ? s.width * h / s.height : s.width;
        _imageView->setFrame({{x, (content.size.height - h) / 2}, {w, h}});
        x += w + kMargin;
    } else {
        _imageView->setFrame(TKRectZero);
    }
    // The right margin is dropped when an accessory or reorder control already separates the text
    // from the edge.
    TKFloat right = content.size.width - (trailing > 0 ? 0 : kMargin);
    TKFloat width = std::max<TKFloat>(0, right - x);
    TKSize textSize = _textLabel->sizeThatFits({width, TKFloatMax});
    switch (_style) {
    case TKTableViewCellStyleDefault: _textLabel->setFrame({{x, 0}, {width, content.size.height}}); break;
    case TKTableViewCellStyleValue1: {
        TKSize detail = _detailTextLabel->sizeThatFits({width, TKFloatMax});
        // The detail text gets its width first and the title takes what is left after a gap of 8.
        // With 290 available, a detail of 120 cuts a title of 200 down to 162.
        TKFloat dw = std::min(detail.width, width);
        TKFloat tw = std::min(textSize.width, std::max<TKFloat>(0, width - dw - 8));
        _textLabel->setFrame({{x, 0}, {tw, content.size.height}});
        _detailTextLabel->setFrame({{right - dw, 0}, {dw, content.size.height}});
        break;
    }
    case TKTableViewCellStyleValue2: {
        // A fixed title column, right aligned by the constructor, then a gap of 6. With 290
        // available the detail text gets 217.
        TKFloat column = std::min<TKFloat>(67, width);
        _textLabel->setFrame({{x, 0}, {column, content.size.height}});
        _detailTextLabel->setFrame(
            {{x + column + 6, 0}, {std::max<TKFloat>(0, width - column - 6), content.size.height}});
        break;
    }
    case TKTableViewCellStyleSubtitle: {
        TKSize detail = _detailTextLabel->sizeThatFits({width, TKFloatMax});
        bool hasDetail = !_detailTextLabel->text().empty();
        // The two labels are centred as one block, and an empty detail text adds neither height
        // nor gap. In a height of 44, labels of 20 and 14 make 36, so the title starts at 4 and
        // the detail at 26.
        TKFloat total = textSize.height + (hasDetail ? detail.height + 2 : 0);
        TKFloat y = std::max<TKFloat>(0, (content.size.height - total) / 2);
        _textLabel->setFrame({{x, y}, {width, textSize.height}});
        _detailTextLabel->setFrame({{x, y + textSize.height + 2}, {width, hasDetail ? detail.height : 0}});
        break;
    }
    }
}

TKSize TKTableViewCell::sizeThatFits(TKSize size) const
{
    // Automatic height: the content view's subviews below their frames, or the labels'.
    TKFloat width = size.width < TKFloatMax / 2 ? size.width : bounds().size.width;
    // Content laid out with constraints says its own height at the content view's width.
    for (auto& sub : _contentView->subviews()) {
        // The first subview that uses constraints decides the result for the whole cell. That
        // height is rounded up and returned without the minimum of 44 that applies below.
        if (sub->translatesAutoresizingMaskIntoConstraints()) continue;
        TKFloat contentWidth = std::max<TKFloat>(
            0, width - _leadingEditingWidth() - _accessoryWidth() - (_showsReorder() ? kReorderControlWidth : 0));
        TKSize fit = _contentView->systemLayoutSizeFittingSize({contentWidth, 0}, 1000, 50);
        return {width, std::ceil(fit.height)};
    }
    TKFloat textWidth = std::max<TKFloat>(0, width - 2 * kMargin - _accessoryWidth());
    TKFloat height = _textLabel->sizeThatFits({textWidth, TKFloatMax}).height;
    // Only the subtitle style stacks its labels. In the other styles the detail text sits beside
    // the title and does not add to the height.
    if (_detailTextLabel && _style == TKTableViewCellStyleSubtitle && !_detailTextLabel->text().empty()) {
        height += 2 + _detailTextLabel->sizeThatFits({textWidth, TKFloatMax}).height;
    }
    height += 2 * 11;
    for (auto& sub : _contentView->subviews()) {
        // Built-in views are skipped because their frames come from an earlier layout and may
        // follow the old height. Other visible subviews must fit with 11 points below them.
        if (sub == _textLabel || sub == _detailTextLabel || sub == _imageView || sub->isHidden()) continue;
        height = std::max(height, TKRectGetMaxY(sub->frame()) + 11);
    }
    // A text height of 40.6 plus 22 gives 62.6, rounded up to 63, while a single line of 20 gives
    // 42 and is raised to 44.
    return {width, std::max<TKFloat>(44, std::ceil(height))};
}

void TKTableViewCell::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    // The plain fill is used only when no selected background view is there to show the state
    // instead.
    if ((_selected || _highlighted) && _selectionStyle != TKTableViewCellSelectionStyleNone
        && !_selectedBackgroundView) {
        ctx->setFillColor(_selectionStyle == TKTableViewCellSelectionStyleBlue ? TKColor::colorWithRGBA(0, 0.48, 1, 0.3)
                                                                               : TKColor::colorWithWhite(0.85, 1));
        ctx->fillRect(b);
    }
    TKTableViewCellAccessoryType type = _editing ? _editingAccessoryType : _accessoryType;
    // A custom accessory view is hidden during editing, so the built-in editing accessory is drawn
    // then even if such a view is set.
    if (!_accessoryView || _editing) {
        TKRect r = _accessoryRect();
        TKFloat cx = TKRectGetMidX(r), cy = TKRectGetMidY(r);
        if (type == TKTableViewCellAccessoryDisclosureIndicator
            || type == TKTableViewCellAccessoryDetailDisclosureButton) {
            ctx->setStrokeColor(TKColor::colorWithWhite(0.78, 1));
            ctx->setLineWidth(2);
            ctx->beginPath();
            ctx->moveToPoint({cx - 2, cy - 6});
            ctx->addLineToPoint({cx + 4, cy});
            ctx->addLineToPoint({cx - 2, cy + 6});
            ctx->strokePath();
        } else if (type == TKTableViewCellAccessoryCheckmark) {
            ctx->setStrokeColor(tintColor());
            ctx->setLineWidth(2);
            ctx->beginPath();
            ctx->moveToPoint({cx - 6, cy});
            ctx->addLineToPoint({cx - 2, cy + 5});
            ctx->addLineToPoint({cx + 6, cy - 6});
            ctx->strokePath();
        } else if (type == TKTableViewCellAccessoryDetailButton) {
            ctx->setStrokeColor(tintColor());
            ctx->setLineWidth(1);
            ctx->strokeEllipseInRect({{cx - 10, cy - 10}, {20, 20}});
        }
    }
    if (_leadingEditingWidth() > 0) {
        // Red minus (delete) or green plus (insert) disc.
        TKRect disc{{kMargin - 4, b.size.height / 2 - 11}, {22, 22}};
        bool insert = _editingStyle == TKTableViewCellEditingStyleInsert;
        ctx->setFillColor(insert ? TKColor::systemGreenColor() : TKColor::systemRedColor());
        ctx->beginPath();
        ctx->addEllipseInRect(disc);
        ctx->fillPath();
        ctx->setFillColor(TKColor::whiteColor());
        // The bar is 12 wide, inset by 5 on both sides of the 22 wide disc. The insert control
        // adds an upright bar of the same size to form the plus.
        ctx->fillRect({{disc.origin.x + 5, TKRectGetMidY(disc) - 1}, {12, 2}});
        if (insert) ctx->fillRect({{TKRectGetMidX(disc) - 1, disc.origin.y + 5}, {2, 12}});
    }
    if (_showsReorder()) {
        TKRect r = _reorderControlRect();
        ctx->setFillColor(TKColor::colorWithWhite(0.7, 1));
        for (int i = -1; i <= 1; ++i) ctx->fillRect({{r.origin.x + 10, TKRectGetMidY(r) + i * 5 - 0.5}, {18, 1}});
    }
    if (_showingDeleteConfirmation) {
        ctx->setFillColor(TKColor::systemRedColor());
        ctx->fillRect(_deleteButtonRect());
        TKAttributedString title("Delete", TKTextAttributes(TKFont::systemFontOfSize(17), TKColor::whiteColor()));
        TKSize s = title.size();
        TKRect d = _deleteButtonRect();
        title.drawInRect({{TKRectGetMidX(d) - s.width / 2, TKRectGetMidY(d) - s.height / 2}, s});
    }
    if (_showsSeparator) {
        ctx->setFillColor(_separatorColor ? _separatorColor : TKColor::separatorColor());
        TKFloat left = _separatorInset.left, right = _separatorInset.right;
        // A line half a point high along the bottom edge. Insets wider than the cell give a width
        // of zero, not a negative one.
        ctx->fillRect({{left, b.size.height - 0.5}, {std::max<TKFloat>(0, b.size.width - left - right), 0.5}});
    }
}

// Offers the tap to the base class first, then to the cell's own controls. Returning false leaves
// the tap to the caller.
bool TKTableViewCell::_handleTap(TKPoint point)
{
    if (TKView::_handleTap(point)) return true;
    auto table = _table();
    if (!table) return false;
    // Tested before the accessory because both lie at the right edge. In a cell 320 wide the
    // button covers 238 to 320, and a built-in accessory 287 to 320.
    if (_showingDeleteConfirmation && TKRectContainsPoint(_deleteButtonRect(), point)) {
        table->_commitDeleteForCell(*this);
        return true;
    }
    // The whole leading strip reacts over the full height of the cell, not just the drawn disc.
    if (_leadingEditingWidth() > 0 && point.x < _leadingEditingWidth()) {
        table->_editingControlTappedForCell(*this);
        return true;
    }
    TKTableViewCellAccessoryType type = _editing ? _editingAccessoryType : _accessoryType;
    // Only the two detail types react to taps. A checkmark or plain disclosure arrow falls
    // through, so a tap there counts as a tap on the row.
    if ((type == TKTableViewCellAccessoryDetailButton || type == TKTableViewCellAccessoryDetailDisclosureButton)
        && TKRectContainsPoint(_accessoryRect(), point)) {
        table->_accessoryTappedForCell(*this);
        return true;
    }
    return false; // the table selects the row
}

std::string TKTableViewCell::_visibleText() const { return _textLabel->text(); }

// MARK: - TKTableViewHeaderFooterView

TKTableViewHeaderFooterView::TKTableViewHeaderFooterView(std::string reuseIdentifier)
    : TKView(TKRectMake(0, 0, 320, 28))
    , _reuseIdentifier(std::move(reuseIdentifier))
{
    _contentView = TKView::make<TKView>(bounds());
    _textLabel = TKView::make<TKLabel>();
    _textLabel->setFont(TKFont::systemFontOfSize(13));
    _textLabel->setTextColor(TKColor::secondaryLabelColor());
    // Zero lets the title wrap onto as many lines as it needs; layout measures the resulting
    // height.
    _textLabel->setNumberOfLines(0);
    _contentView->addSubview(_textLabel);
    _detailTextLabel = TKView::make<TKLabel>();
    _detailTextLabel->setFont(TKFont::systemFontOfSize(13));
    _contentView->addSubview(_detailTextLabel);
}

void TKTableViewHeaderFooterView::_installSubviews()
{
    // As in the cell, nothing can be attached before a shared pointer owns the view, so layout
    // calls this each time.
    if (!weak_from_this().expired() && _contentView->superview().get() != this) insertSubviewAtIndex(_contentView, 0);
}

void TKTableViewHeaderFooterView::layoutSubviews()
{
    _installSubviews();
    TKRect b = bounds();
    _contentView->setFrame(b);
    TKFloat width = std::max<TKFloat>(0, b.size.width - 2 * kMargin);
    TKSize s = _textLabel->sizeThatFits({width, TKFloatMax});
    // The title sits 6 points above the bottom edge: in a height of 28, text 16 high starts at 6.
    // Text too tall for the view starts at the top instead of above it.
    _textLabel->setFrame({{kMargin, std::max<TKFloat>(0, b.size.height - s.height - 6)}, {width, s.height}});
    _detailTextLabel->setFrame(TKRectZero);
}
