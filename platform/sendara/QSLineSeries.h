#pragma once

#include "QSFillStyle.h"
#include "QSGraphSeries.h"
#include "QSStrokeStyle.h"
#include "TKImage.h"

#include <memory>
#include <vector>

// One layer of a line series' look: the line, the fill under it, markers at its points and at
// its two ends. A style with only a point marker draws a scatter plot.
class QSLineSeriesPresentationStyle final {
public:
    QSLineSeriesPresentationStyle() = default;

    [[nodiscard]] const QSStrokeStyleRef& strokeStyle() const { return _strokeStyle; }
    void setStrokeStyle(QSStrokeStyleRef style) { _strokeStyle = std::move(style); }
    [[nodiscard]] const QSFillStyleRef& fillStyle() const { return _fillStyle; }
    void setFillStyle(QSFillStyleRef style) { _fillStyle = std::move(style); }
    [[nodiscard]] int64_t waveForm() const { return _waveForm; }
    void setWaveForm(int64_t form) { _waveForm = form; }
    [[nodiscard]] const TKImageRef& pointMarkerImage() const { return _pointMarkerImage; }
    void setPointMarkerImage(TKImageRef image) { _pointMarkerImage = std::move(image); }
    [[nodiscard]] const TKImageRef& lineEndCap() const { return _lineEndCap; }
    void setLineEndCap(TKImageRef image) { _lineEndCap = std::move(image); }

private:
    QSStrokeStyleRef _strokeStyle;
    QSFillStyleRef _fillStyle;
    int64_t _waveForm = QSLineSeriesWaveFormSine;
    TKImageRef _pointMarkerImage;
    TKImageRef _lineEndCap;
};

using QSLineSeriesPresentationStyleRef = std::shared_ptr<QSLineSeriesPresentationStyle>;

// Values joined by a line (or scattered). Drawn in its unhighlighted styles, in its highlighted
// styles while it is the selected series, and the selected point with its own marker. The line
// breaks where one point's interval does not reach the next one's.
class QSLineSeries final : public QSGraphSeries {
public:
    [[nodiscard]] static std::shared_ptr<QSLineSeries> create()
    {
        return std::shared_ptr<QSLineSeries>(new QSLineSeries());
    }

    [[nodiscard]] const std::vector<QSLineSeriesPresentationStyleRef>& unhighlightedPresentationStyles() const
    {
        return _unhighlighted;
    }
    void setUnhighlightedPresentationStyles(std::vector<QSLineSeriesPresentationStyleRef> styles)
    {
        _unhighlighted = std::move(styles);
    }
    [[nodiscard]] const std::vector<QSLineSeriesPresentationStyleRef>& highlightedPresentationStyles() const
    {
        return _highlighted;
    }
    void setHighlightedPresentationStyles(std::vector<QSLineSeriesPresentationStyleRef> styles)
    {
        _highlighted = std::move(styles);
    }
    [[nodiscard]] const TKImageRef& selectedPointMarkerImage() const { return _selectedPointMarkerImage; }
    void setSelectedPointMarkerImage(TKImageRef image) { _selectedPointMarkerImage = std::move(image); }

    void drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
        const QSGraphSeriesRenderContext& renderContext) const override;

private:
    QSLineSeries() = default;
    std::vector<QSLineSeriesPresentationStyleRef> _unhighlighted;
    std::vector<QSLineSeriesPresentationStyleRef> _highlighted;
    TKImageRef _selectedPointMarkerImage;
};
