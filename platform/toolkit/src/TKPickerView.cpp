/*
 * Shows columns of rows with the selected row of each in the middle. Row counts and selections are
 * cached per component from the data source, and layoutSubviews builds views just for the rows
 * near each selection, recycling those that drop out. Taps and scrolls are turned into a number of
 * rows to move and go through _selectRowByUser, which also tells the delegate; selectRow changes
 * the selection silently. After the data changes, a reload has to refresh the cached counts.
 */
#include "TKPickerView.h"

#include "TKLabel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr TKFloat kDefaultRowHeight = 32;
constexpr int64_t kRowsAround = 3; // rows drawn above and below the selection
} // namespace

TKPickerView::TKPickerView(const TKRect& frame)
    : TKView(frame)
{
    setBackgroundColor(TKColor::whiteColor());
    setClipsToBounds(true);
}

int64_t TKPickerView::numberOfComponents() const { return static_cast<int64_t>(_components.size()); }

int64_t TKPickerView::numberOfRowsInComponent(int64_t component) const
{
    // Answers from the cached count, not the data source; an unknown component has no rows.
    return component >= 0 && component < numberOfComponents() ? _components[component].rows : 0;
}

// Reads the counts again and keeps each selection as far as it still fits: row 9 becomes row 4
// when only 5 rows remain. Negative counts are taken as zero, and without a data source there are
// no components.
void TKPickerView::_loadCounts()
{
    auto ds = dataSource();
    int64_t count = ds ? std::max<int64_t>(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    _components.resize(count);
    for (int64_t c = 0; c < count; ++c) {
        auto& comp = _components[c];
        comp.rows = std::max<int64_t>(0, ds->numberOfRowsInComponent(*this, c));
        comp.selected = comp.rows == 0 ? 0 : std::clamp<int64_t>(comp.selected, 0, comp.rows - 1);
    }
}

// Recycles the row views before _loadCounts, because shrinking _components discards its view maps,
// and views still in them would stay on screen as subviews nobody tracks.
void TKPickerView::reloadAllComponents()
{
    for (auto& comp : _components) {
        for (auto& [row, view] : comp.views) {
            view->removeFromSuperview();
            _reusable.push_back(view);
        }
        comp.views.clear();
    }
    _loadCounts();
    setNeedsLayout();
    setNeedsDisplay();
}

// Refreshes one component's rows and clamps its selection. The number of components is not read
// again, so a component added since the last full reload is ignored here.
void TKPickerView::reloadComponent(int64_t component)
{
    if (component < 0 || component >= numberOfComponents()) return;
    auto& comp = _components[component];
    for (auto& [row, view] : comp.views) {
        view->removeFromSuperview();
        _reusable.push_back(view);
    }
    comp.views.clear();
    auto ds = dataSource();
    comp.rows = ds ? std::max<int64_t>(0, ds->numberOfRowsInComponent(*this, component)) : 0;
    comp.selected = comp.rows == 0 ? 0 : std::clamp<int64_t>(comp.selected, 0, comp.rows - 1);
    setNeedsLayout();
}

int64_t TKPickerView::selectedRowInComponent(int64_t component) const
{
    // -1 stands for no selection: an unknown component or one without rows, whose stored selection
    // of 0 means nothing.
    if (component < 0 || component >= numberOfComponents() || _components[component].rows == 0) return -1;
    return _components[component].selected;
}

// Clamps the row into range instead of rejecting it. The change appears at the next layout without
// animation, whatever the last argument says.
void TKPickerView::selectRow(int64_t row, int64_t component, bool)
{
    if (component < 0 || component >= numberOfComponents()) return;
    auto& comp = _components[component];
    if (comp.rows == 0) return;
    comp.selected = std::clamp<int64_t>(row, 0, comp.rows - 1);
    setNeedsLayout();
    setNeedsDisplay();
}

void TKPickerView::_selectRowByUser(int64_t row, int64_t component)
{
    if (component < 0 || component >= numberOfComponents() || _components[component].rows == 0) return;
    selectRow(row, component, true);
    // Lays out before the callback, so a delegate that calls viewForRow for the new selection
    // finds its view.
    layoutIfNeeded();
    // Reports the clamped row, and does so even if the selection ended up where it was.
    if (auto d = delegate()) d->didSelectRow(*this, _components[component].selected, component);
}

// A missing, zero or negative height falls back to the default. The result is therefore positive,
// which the divisions in _handleTap and _handleScroll rely on.
TKFloat TKPickerView::rowHeightForComponent(int64_t component) const
{
    auto d = delegate();
    // The delegate takes a non-const picker, while this query is const.
    auto& self = const_cast<TKPickerView&>(*this);
    std::optional<TKFloat> h = d ? d->rowHeightForComponent(self, component) : std::nullopt;
    return h && *h > 0 ? *h : kDefaultRowHeight;
}

// Lays the columns side by side from the left. Components with a width of their own keep it and
// the others share the rest equally: in 300 points, one fixed width of 100 leaves two flexible
// columns 100 each. If the fixed widths use up everything, the share is 0.
std::vector<TKRect> TKPickerView::_columns() const
{
    std::vector<TKRect> columns;
    auto d = delegate();
    auto& self = const_cast<TKPickerView&>(*this);
    TKRect b = bounds();
    int64_t n = numberOfComponents();
    if (n == 0) return columns;
    // -1 marks a component without a width of its own; only positive widths from the delegate
    // replace it.
    std::vector<TKFloat> widths(n, -1);
    TKFloat fixed = 0;
    int64_t flexible = 0;
    for (int64_t c = 0; c < n; ++c) {
        if (auto w = d ? d->widthForComponent(self, c) : std::nullopt; w && *w > 0) {
            widths[c] = *w;
            fixed += *w;
        } else {
            ++flexible;
        }
    }
    TKFloat share = flexible > 0 ? std::max<TKFloat>(0, b.size.width - fixed) / static_cast<TKFloat>(flexible) : 0;
    TKFloat x = 0;
    for (int64_t c = 0; c < n; ++c) {
        TKFloat w = widths[c] >= 0 ? widths[c] : share;
        columns.push_back({{x, 0}, {w, b.size.height}});
        x += w;
    }
    return columns;
}

int64_t TKPickerView::_componentAt(TKFloat x) const
{
    auto columns = _columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        // The right edge is excluded, so a point on a shared border belongs to the column on its
        // right.
        if (x >= columns[c].origin.x && x < TKRectGetMaxX(columns[c])) return static_cast<int64_t>(c);
    }
    return -1;
}

// Brings the row views in line with the selections: recycles rows that are out of range, creates
// missing ones, then positions and fades them all.
void TKPickerView::layoutSubviews()
{
    auto d = delegate();
    auto columns = _columns();
    TKFloat middle = bounds().size.height / 2;
    for (int64_t c = 0; c < numberOfComponents(); ++c) {
        auto& comp = _components[c];
        TKFloat h = rowHeightForComponent(c);
        // The range is cut at both ends: row 1 of 10 selected gives rows 0 to 4. For an empty
        // component last is -1, so leftover views are removed and none are made.
        int64_t first = std::max<int64_t>(0, comp.selected - kRowsAround);
        int64_t last = std::min<int64_t>(comp.rows - 1, comp.selected + kRowsAround);
        // Removal comes first so that the views it frees can serve the rows created below.
        for (auto it = comp.views.begin(); it != comp.views.end();) {
            if (it->first < first || it->first > last) {
                it->second->removeFromSuperview();
                _reusable.push_back(it->second);
                it = comp.views.erase(it);
            } else {
                ++it;
            }
        }
        for (int64_t row = first; row <= last; ++row) {
            // Looking up a missing row inserts an empty pointer, which marks the view as still to
            // be made.
            auto& view = comp.views[row];
            if (!view) {
                // The pool is shared by all components, so a recycled view may have shown a row of
                // another column. The delegate may refill it or return its own; if it returns
                // none, a recycled label is used again, and any other kind of view is dropped for
                // a new label.
                std::shared_ptr<TKView> reuse;
                if (!_reusable.empty()) {
                    reuse = _reusable.back();
                    _reusable.pop_back();
                }
                view = d ? d->viewForRow(*this, row, c, reuse) : nullptr;
                if (!view) {
                    auto label = std::dynamic_pointer_cast<TKLabel>(reuse);
                    if (!label) label = TKView::make<TKLabel>();
                    label->setTextAlignment(TKTextAlignmentCenter);
                    label->setFont(TKFont::systemFontOfSize(21));
                    label->setText(d ? d->titleForRow(*this, row, c).value_or("") : "");
                    view = label;
                }
                addSubview(view);
            }
            // Centres the selected row: in a height of 200 with rows of 32 it starts at 84, and
            // the next row at 116.
            TKFloat y = middle - h / 2 + static_cast<TKFloat>(row - comp.selected) * h;
            view->setFrame({{columns[c].origin.x, y}, {columns[c].size.width, h}});
            double distance = std::fabs(static_cast<double>(row - comp.selected));
            // Fades with distance from the selection: 0.55, 0.4 and 0.25 for one, two and three
            // rows away.
            view->setAlpha(distance == 0 ? 1.0 : std::max(0.25, 0.7 - 0.15 * distance));
        }
    }
}

void TKPickerView::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    // The band spans all columns but takes its height from the first component.
    TKFloat h = numberOfComponents() > 0 ? rowHeightForComponent(0) : kDefaultRowHeight;
    ctx->setFillColor(TKColor::colorWithWhite(0.94, 1));
    ctx->fillRect({{0, b.size.height / 2 - h / 2}, {b.size.width, h}});
    ctx->setFillColor(TKColor::separatorColor());
    ctx->fillRect({{0, b.size.height / 2 - h / 2}, {b.size.width, 0.5}});
    ctx->fillRect({{0, b.size.height / 2 + h / 2 - 0.5}, {b.size.width, 0.5}});
}

// Finds only rows that layout has created; a row too far from the selection gives null even though
// it exists.
std::shared_ptr<TKView> TKPickerView::viewForRow(int64_t row, int64_t component) const
{
    if (component < 0 || component >= numberOfComponents()) return nullptr;
    auto it = _components[component].views.find(row);
    return it == _components[component].views.end() ? nullptr : it->second;
}

bool TKPickerView::_handleTap(TKPoint point)
{
    if (TKView::_handleTap(point)) return true;
    int64_t c = _componentAt(point.x);
    if (c < 0 || _components[c].rows == 0) return false;
    TKFloat h = rowHeightForComponent(c);
    // Counts rows from the top of the middle row. With height 200 and rows of 32 that top is 84: a
    // tap at 130 gives 1, one at 70 gives -1. Truncating instead of floor would turn the latter
    // into 0.
    auto offset = static_cast<int64_t>(std::floor((point.y - (bounds().size.height / 2 - h / 2)) / h));
    _selectRowByUser(_components[c].selected + offset, c);
    return true;
}

// Turns a mostly vertical scroll into whole rows, rounded: a dy of -70 with rows of 32 moves 2
// rows on. Mostly sideways scrolls are left unhandled, and the column is the one where the gesture
// started.
bool TKPickerView::_handleScroll(TKPoint start, TKFloat dx, TKFloat dy)
{
    if (TKView::_handleScroll(start, dx, dy)) return true;
    if (std::fabs(dx) > std::fabs(dy)) return false;
    int64_t c = _componentAt(start.x);
    if (c < 0 || _components[c].rows == 0) return false;
    // Moving the finger up turns later rows into the middle.
    auto rows = static_cast<int64_t>(std::lround(-dy / rowHeightForComponent(c)));
    // May point past either end; selectRow clamps it.
    _selectRowByUser(_components[c].selected + rows, c);
    return true;
}

// Joins the text of the selected rows with spaces. Components whose selected row has no view yet
// are skipped.
std::string TKPickerView::_visibleText() const
{
    std::string text;
    for (int64_t c = 0; c < numberOfComponents(); ++c) {
        auto view = viewForRow(_components[c].selected, c);
        if (!view) continue;
        if (!text.empty()) text += " ";
        text += view->_visibleText();
    }
    return text;
}
