/*
 * Declares table rows and section headers and footers, each owning a content view for the caller's
 * subviews plus labels of its own. Both put their subviews in place lazily: contentView() and
 * didMoveToSuperview() go through _installSubviews(), because an object still under construction
 * has no shared_ptr owner. The cell's inline appearance setters only store a value and mark the
 * cell for layout or redraw, leaving the work to layoutSubviews() and drawRect(). The table drives
 * its cells through the underscore-named setters, and a cell points back to its table weakly.
 */
#pragma once

#include "TKImageView.h"
#include "TKLabel.h"
#include "TKView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TKButton;
// A forward declaration is enough, since the cell only names the table inside shared_ptr and
// weak_ptr; this header therefore doesn't need the table's full definition.
class TKTableView;

enum TKTableViewCellStyle : int64_t {
    TKTableViewCellStyleDefault = 0,
    TKTableViewCellStyleValue1 = 1,
    TKTableViewCellStyleValue2 = 2,
    TKTableViewCellStyleSubtitle = 3,
};

// A cell holds two values of this type, one for normal display and one for editing, and both start
// as None.
enum TKTableViewCellAccessoryType : int64_t {
    TKTableViewCellAccessoryNone = 0,
    TKTableViewCellAccessoryDisclosureIndicator = 1,
    TKTableViewCellAccessoryDetailDisclosureButton = 2,
    TKTableViewCellAccessoryCheckmark = 3,
    TKTableViewCellAccessoryDetailButton = 4,
};

// A new cell starts with Default, which is 3 and not 0, so a zero-initialised variable of this
// type means None and differs from the cell's own starting value.
enum TKTableViewCellSelectionStyle : int64_t {
    TKTableViewCellSelectionStyleNone = 0,
    TKTableViewCellSelectionStyleBlue = 1,
    TKTableViewCellSelectionStyleGray = 2,
    TKTableViewCellSelectionStyleDefault = 3,
};

// Held apart from the cell's editing flag: this says which control the row gets, while isEditing()
// says whether the row is in editing mode.
enum TKTableViewCellEditingStyle : int64_t {
    TKTableViewCellEditingStyleNone = 0,
    TKTableViewCellEditingStyleDelete = 1,
    TKTableViewCellEditingStyleInsert = 2,
};

// One row of a table. Its subviews go into `contentView`, which leaves room for the
// accessory on the right and, while editing, the editing control on the left and the reorder
// control on the right. The styles lay out the built-in labels:
//   default:  image, text label
//   value 1:  image, text label on the left, detail label right-aligned on the right
//   value 2:  detail-coloured text label in a fixed column, detail label after it
//   subtitle: image, text label above a smaller detail label
class TKTableViewCell : public TKView {
public:
    // The style and the reuse identifier are given here and have no public setter, so a cell
    // handed out again keeps both. Leaving out the identifier gives an empty string.
    explicit TKTableViewCell(
        TKTableViewCellStyle style = TKTableViewCellStyleDefault, std::string reuseIdentifier = {});

    [[nodiscard]] TKTableViewCellStyle style() const { return _style; }
    [[nodiscard]] const std::string& reuseIdentifier() const { return _reuseIdentifier; }
    // Called before the table hands the cell out again from its reuse queue.
    virtual void prepareForReuse();

    // Not const, because the first call may still have to add the subviews. The cell must already
    // be owned by a shared_ptr, so a subclass can't call this from its constructor. The installer
    // runs on every call and so has to tolerate being repeated.
    [[nodiscard]] const std::shared_ptr<TKView>& contentView()
    {
        _installSubviews();
        return _contentView;
    }
    // Unlike contentView(), the label and image getters install nothing. A label can be configured
    // through them before it has been placed in the view tree.
    [[nodiscard]] const std::shared_ptr<TKLabel>& textLabel() const { return _textLabel; }
    // Null in the default style.
    [[nodiscard]] const std::shared_ptr<TKLabel>& detailTextLabel() const { return _detailTextLabel; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& imageView() const { return _imageView; }

    [[nodiscard]] TKTableViewCellAccessoryType accessoryType() const { return _accessoryType; }
    void setAccessoryType(TKTableViewCellAccessoryType type);
    [[nodiscard]] const std::shared_ptr<TKView>& accessoryView() const { return _accessoryView; }
    void setAccessoryView(const std::shared_ptr<TKView>& view);
    [[nodiscard]] TKTableViewCellAccessoryType editingAccessoryType() const { return _editingAccessoryType; }
    // Asks for layout even when the cell isn't editing, so the order of this call and setEditing()
    // doesn't matter.
    void setEditingAccessoryType(TKTableViewCellAccessoryType type)
    {
        _editingAccessoryType = type;
        setNeedsLayout();
    }

    [[nodiscard]] TKTableViewCellSelectionStyle selectionStyle() const { return _selectionStyle; }
    // Asks for a redraw only, as the style changes how a selected row looks and not where its
    // parts are.
    void setSelectionStyle(TKTableViewCellSelectionStyle style)
    {
        _selectionStyle = style;
        setNeedsDisplay();
    }
    [[nodiscard]] bool isSelected() const { return _selected; }
    // The default argument is taken from the static type at the call, so an override should repeat
    // `animated = false`; otherwise the same call would animate or not depending on the type it is
    // made through. This holds for setHighlighted() and setEditing() too.
    virtual void setSelected(bool selected, bool animated = false);
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    [[nodiscard]] const std::shared_ptr<TKView>& backgroundView() const { return _backgroundView; }
    void setBackgroundView(const std::shared_ptr<TKView>& view);
    [[nodiscard]] const std::shared_ptr<TKView>& selectedBackgroundView() const { return _selectedBackgroundView; }
    void setSelectedBackgroundView(const std::shared_ptr<TKView>& view);

    [[nodiscard]] TKEdgeInsets separatorInset() const { return _separatorInset; }
    // Raises the flag along with the value, because the value alone can't tell a choice from the
    // default: passing {0, 15, 0, 0}, the initial inset, still counts as set. Nothing in this
    // class's inline code lowers the flag again.
    void setSeparatorInset(const TKEdgeInsets& inset)
    {
        _separatorInset = inset;
        _separatorInsetSet = true;
        setNeedsDisplay();
    }
    [[nodiscard]] int64_t indentationLevel() const { return _indentationLevel; }
    // Level and width are stored as given, with no bounds applied, so the layout code may meet
    // negative values. A new cell has level 0 and width 10.
    void setIndentationLevel(int64_t level)
    {
        _indentationLevel = level;
        setNeedsLayout();
    }
    [[nodiscard]] TKFloat indentationWidth() const { return _indentationWidth; }
    void setIndentationWidth(TKFloat width)
    {
        _indentationWidth = width;
        setNeedsLayout();
    }

    [[nodiscard]] bool isEditing() const { return _editing; }
    virtual void setEditing(bool editing, bool animated = false);
    [[nodiscard]] bool showsReorderControl() const { return _showsReorderControl; }
    void setShowsReorderControl(bool shows)
    {
        _showsReorderControl = shows;
        setNeedsLayout();
    }
    [[nodiscard]] bool shouldIndentWhileEditing() const { return _shouldIndentWhileEditing; }
    void setShouldIndentWhileEditing(bool indent)
    {
        _shouldIndentWhileEditing = indent;
        setNeedsLayout();
    }
    // Whether the swiped-open delete button is showing.
    [[nodiscard]] bool showingDeleteConfirmation() const { return _showingDeleteConfirmation; }

    void layoutSubviews() override;
    // Covers a cell whose contentView() was never asked for. An override in a subclass should call
    // this one, or such a cell may be shown without its subviews.
    void didMoveToSuperview() override { _installSubviews(); }
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void drawRect(const TKRect& rect) override;
    bool _handleTap(TKPoint point) override;
    [[nodiscard]] std::string _visibleText() const override;

    // Toolkit internal, set by the table.
    void _setTableView(const std::shared_ptr<TKTableView>& table) { _tableView = table; }
    // Null when no table was set or when the table has been destroyed, so test the result before
    // using it. The returned pointer keeps the table alive while the caller holds it.
    [[nodiscard]] std::shared_ptr<TKTableView> _table() const { return _tableView.lock(); }
    void _setEditingStyle(TKTableViewCellEditingStyle style)
    {
        _editingStyle = style;
        setNeedsLayout();
    }
    [[nodiscard]] TKTableViewCellEditingStyle _cellEditingStyle() const { return _editingStyle; }
    // Takes the table's inset as well as the colour, since a cell may or may not have an inset of
    // its own; see `_separatorInsetSet`.
    void _setShowsSeparator(bool shows, TKColorRef color, TKEdgeInsets tableInset);
    void _setShowingDeleteConfirmation(bool showing);
    // The reorder control's rectangle in the cell (empty when not shown).
    [[nodiscard]] TKRect _reorderControlRect() const;
    // The delete button's rectangle (swipe to delete), empty when hidden.
    [[nodiscard]] TKRect _deleteButtonRect() const;
    [[nodiscard]] TKRect _accessoryRect() const;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    // Views cannot take subviews before a shared_ptr owns them, so the cell's own subviews
    // go in on first use.
    void _installSubviews();
    [[nodiscard]] TKFloat _accessoryWidth() const;
    [[nodiscard]] TKFloat _leadingEditingWidth() const;
    [[nodiscard]] bool _showsReorder() const;

    TKTableViewCellStyle _style;
    std::string _reuseIdentifier;
    std::shared_ptr<TKView> _contentView;
    std::shared_ptr<TKLabel> _textLabel;
    std::shared_ptr<TKLabel> _detailTextLabel;
    std::shared_ptr<TKImageView> _imageView;
    std::shared_ptr<TKView> _accessoryView;
    std::shared_ptr<TKView> _backgroundView;
    std::shared_ptr<TKView> _selectedBackgroundView;
    TKTableViewCellAccessoryType _accessoryType = TKTableViewCellAccessoryNone;
    // Kept apart from `_accessoryType`, so the normal accessory needn't be saved and restored
    // around editing.
    TKTableViewCellAccessoryType _editingAccessoryType = TKTableViewCellAccessoryNone;
    TKTableViewCellSelectionStyle _selectionStyle = TKTableViewCellSelectionStyleDefault;
    TKTableViewCellEditingStyle _editingStyle = TKTableViewCellEditingStyleNone;
    TKEdgeInsets _separatorInset{0, 15, 0, 0};
    // True once setSeparatorInset() has been called, whatever value it was given.
    bool _separatorInsetSet = false;
    bool _showsSeparator = false;
    TKColorRef _separatorColor;
    int64_t _indentationLevel = 0;
    TKFloat _indentationWidth = 10;
    bool _selected = false;
    bool _highlighted = false;
    bool _editing = false;
    bool _showsReorderControl = false;
    bool _shouldIndentWhileEditing = true;
    bool _showingDeleteConfirmation = false;
    // Weak, so that a cell kept by someone else doesn't prolong the table's life or form an
    // ownership cycle with it.
    std::weak_ptr<TKTableView> _tableView;
};

using TKTableViewCellRef = std::shared_ptr<TKTableViewCell>;

// A section's header or footer; `textLabel` shows the section title.
class TKTableViewHeaderFooterView : public TKView {
public:
    explicit TKTableViewHeaderFooterView(std::string reuseIdentifier = {});

    [[nodiscard]] const std::string& reuseIdentifier() const { return _reuseIdentifier; }
    // Does nothing by default; a subclass that stores state for one section overrides it to clear
    // that state.
    virtual void prepareForReuse() { }
    // Follows the same rule as the cell's contentView(): a shared_ptr must own the view before the
    // first call, which rules out calls from a constructor.
    [[nodiscard]] const std::shared_ptr<TKView>& contentView()
    {
        _installSubviews();
        return _contentView;
    }
    [[nodiscard]] const std::shared_ptr<TKLabel>& textLabel() const { return _textLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& detailTextLabel() const { return _detailTextLabel; }

    void layoutSubviews() override;
    void didMoveToSuperview() override { _installSubviews(); }

private:
    // Reached from each contentView() call as well as from didMoveToSuperview(), so running it
    // again must not add the subviews twice.
    void _installSubviews();

    std::string _reuseIdentifier;
    std::shared_ptr<TKView> _contentView;
    std::shared_ptr<TKLabel> _textLabel;
    std::shared_ptr<TKLabel> _detailTextLabel;
};

using TKTableViewHeaderFooterViewRef = std::shared_ptr<TKTableViewHeaderFooterView>;
