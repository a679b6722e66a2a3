#pragma once

#include "BSDate.h"
#include "QSGraphView.h"
#include "QSGraphViewDelegate.h"
#include "QSViewController.h"

#include <memory>
#include <optional>

class QSAxisStyle;
class QSUIInteractiveChartDateLabelSlider;

// One page of the interactive chart: a graph view fixed to one date zoom with the sliding date
// labels under it. On its first layout it shows one screen around the centre date (the latest
// screen without one). Selection, zoom and series questions go to the proxy.
class KZGraphViewController final : public QSViewController, public QSGraphViewDelegate {
public:
    KZGraphViewController(int64_t dateZoom, std::optional<BSDate> centerDate);
    ~KZGraphViewController() override;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

    void graphViewDidBeginSelection(QSGraphView& graphView) override;
    void didUpdateSelectedPoint(QSGraphView& graphView, const QSGraphViewPointSelectionContextRef& context) override;
    void graphViewDidEndSelection(QSGraphView& graphView) override;
    void didUpdateFromDateZoom(QSGraphView& graphView, int64_t fromZoom, int64_t toZoom) override;
    [[nodiscard]] std::vector<QSGraphSeriesRef> graphSeriesForZoom(QSGraphView& graphView, int64_t zoom) override;
    void didUpdateVisibleDateRange(QSGraphView& graphView, const QSValueRange<BSDate>& range) override;

    [[nodiscard]] const std::shared_ptr<QSGraphView>& graphView() const { return _graphView; }
    [[nodiscard]] std::shared_ptr<QSGraphViewDelegate> graphViewDelegateProxy() const
    {
        return _graphViewDelegateProxy.lock();
    }
    void setGraphViewDelegateProxy(const std::shared_ptr<QSGraphViewDelegate>& proxy)
    {
        _graphViewDelegateProxy = proxy;
    }
    [[nodiscard]] const std::shared_ptr<QSUIInteractiveChartDateLabelSlider>& dateLabelSlider() const
    {
        return _dateLabelSlider;
    }

    // Slider granularity of a date zoom: 1 for years, 2 for months and weeks, 3 for days and hours.
    [[nodiscard]] static int64_t _sliderGranularityForDateZoom(int64_t dateZoom);

private:
    void _createGraphViewWithDateZoom(int64_t dateZoom);
    void _createDateLabelSlider();
    [[nodiscard]] static TKFontRef _xAxisLabelFont();
    [[nodiscard]] static std::shared_ptr<QSAxisStyle> _dateAxisStyle();
    void _updateVisibleDateRangeInGraphViewIfNecessary();

    bool _hasSetVisibleDateRange = false;
    std::optional<BSDate> _centerDate;
    std::shared_ptr<QSUIInteractiveChartDateLabelSlider> _dateLabelSlider;
    std::shared_ptr<QSGraphView> _graphView;
    std::weak_ptr<QSGraphViewDelegate> _graphViewDelegateProxy;
};
