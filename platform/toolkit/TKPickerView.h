#pragma once

#include "TKDelegateReference.h"
#include "TKView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TKPickerView;

class TKPickerViewDataSource {
public:
    virtual ~TKPickerViewDataSource() = default;
    virtual int64_t numberOfComponentsInPickerView(TKPickerView&) = 0;
    virtual int64_t numberOfRowsInComponent(TKPickerView&, int64_t component) = 0;
};

class TKPickerViewDelegate {
public:
    virtual ~TKPickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(TKPickerView&, int64_t /*row*/, int64_t /*component*/)
    {
        return std::nullopt;
    }
    // A view for the row; `reusingView` is one handed out before that has scrolled away.
    virtual std::shared_ptr<TKView> viewForRow(
        TKPickerView&, int64_t /*row*/, int64_t /*component*/, const std::shared_ptr<TKView>& /*reusingView*/)
    {
        return nullptr;
    }
    virtual void didSelectRow(TKPickerView&, int64_t /*row*/, int64_t /*component*/) { }
    virtual std::optional<TKFloat> rowHeightForComponent(TKPickerView&, int64_t) { return std::nullopt; }
    virtual std::optional<TKFloat> widthForComponent(TKPickerView&, int64_t) { return std::nullopt; }
};

// Wheels of rows, one per component, each with a selected row in the middle band. A tap on a
// row selects it; a vertical drag in a component turns its wheel by whole rows. Both tell the
// delegate `didSelectRow`; `selectRow` does not.
class TKPickerView : public TKView {
public:
    explicit TKPickerView(const TKRect& frame = TKRectMake(0, 0, 320, 216));

    [[nodiscard]] std::shared_ptr<TKPickerViewDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TKPickerViewDataSource>& dataSource)
    {
        _dataSource.set(dataSource);
        reloadAllComponents();
    }
    void setUnownedDataSource(TKPickerViewDataSource* self) { _dataSource.setUnowned(self); }
    [[nodiscard]] std::shared_ptr<TKPickerViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKPickerViewDelegate>& delegate)
    {
        _delegate.set(delegate);
        reloadAllComponents();
    }
    void setUnownedDelegate(TKPickerViewDelegate* self) { _delegate.setUnowned(self); }

    [[nodiscard]] int64_t numberOfComponents() const;
    [[nodiscard]] int64_t numberOfRowsInComponent(int64_t component) const;
    void reloadAllComponents();
    void reloadComponent(int64_t component);
    // -1 when the component has no rows.
    [[nodiscard]] int64_t selectedRowInComponent(int64_t component) const;
    void selectRow(int64_t row, int64_t component, bool animated);
    // The view showing that row, while it is on the wheel.
    [[nodiscard]] std::shared_ptr<TKView> viewForRow(int64_t row, int64_t component) const;
    [[nodiscard]] TKFloat rowHeightForComponent(int64_t component) const;

    void layoutSubviews() override;
    void drawRect(const TKRect& rect) override;
    bool _handleTap(TKPoint point) override;
    bool _handleScroll(TKPoint start, TKFloat dx, TKFloat dy) override;
    [[nodiscard]] std::string _visibleText() const override;
    // The user picks `row` of `component` (as a tap would).
    void _selectRowByUser(int64_t row, int64_t component);

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    struct Component {
        int64_t rows = 0;
        int64_t selected = 0;
        std::map<int64_t, std::shared_ptr<TKView>> views; // the rows on the wheel
    };
    void _loadCounts();
    [[nodiscard]] int64_t _componentAt(TKFloat x) const;
    [[nodiscard]] std::vector<TKRect> _columns() const;

    TKDelegateReference<TKPickerViewDataSource> _dataSource;
    TKDelegateReference<TKPickerViewDelegate> _delegate;
    std::vector<Component> _components;
    std::vector<std::shared_ptr<TKView>> _reusable;
};

using TKPickerViewRef = std::shared_ptr<TKPickerView>;
