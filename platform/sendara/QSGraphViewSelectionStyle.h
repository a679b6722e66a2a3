#pragma once

#include "QSStrokeStyle.h"

#include <memory>

// How the graph view shows a selection: a line through the selected point, a line where the
// finger is, and the other series faded.
class QSGraphViewSelectionStyle final {
public:
    QSGraphViewSelectionStyle() = default;

    [[nodiscard]] const QSStrokeStyleRef& selectedPointLineStrokeStyle() const { return _selectedPointLine; }
    void setSelectedPointLineStrokeStyle(QSStrokeStyleRef style) { _selectedPointLine = std::move(style); }
    [[nodiscard]] const QSStrokeStyleRef& touchPointLineStrokeStyle() const { return _touchPointLine; }
    void setTouchPointLineStrokeStyle(QSStrokeStyleRef style) { _touchPointLine = std::move(style); }
    [[nodiscard]] double unselectedSeriesAlpha() const { return _unselectedSeriesAlpha; }
    void setUnselectedSeriesAlpha(double alpha) { _unselectedSeriesAlpha = alpha; }

private:
    QSStrokeStyleRef _selectedPointLine;
    QSStrokeStyleRef _touchPointLine;
    double _unselectedSeriesAlpha = 0.2;
};
