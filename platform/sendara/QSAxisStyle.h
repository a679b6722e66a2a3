/*
 * Holds the drawing settings of a graph axis as plain mutable objects with defaults. An axis style
 * owns a reference to a label style, and both are handed around by shared pointer, so a change
 * made through one holder is seen by the others. Call copy() before altering a style that may be
 * in use elsewhere. Setters store what they are given without checking it or notifying anyone.
 */
#pragma once

#include "QSFillStyle.h"
#include "QSGraphEnumerations.h"
#include "QSStrokeStyle.h"
#include "TKColor.h"
#include "TKFont.h"

#include <memory>

// Colour, font and alignment of axis labels (alignments: QSAxisLabelAlignment).
class QSAxisLabelStyle final {
public:
    QSAxisLabelStyle() = default;
    // All four fields are overwritten, so the grey colour, the 10-point font and the centred
    // alignments do not fill in for an argument. A caller wanting one of those defaults must pass
    // it, or start from the default constructor and use the setters.
    [[nodiscard]] static std::shared_ptr<QSAxisLabelStyle> labelStyleWithColor(
        TKColorRef color, TKFontRef font, int64_t horizontalAlignment, int64_t verticalAlignment)
    {
        auto style = std::make_shared<QSAxisLabelStyle>();
        style->_textColor = std::move(color);
        style->_font = std::move(font);
        style->_horizontalAlignment = horizontalAlignment;
        style->_verticalAlignment = verticalAlignment;
        return style;
    }
    [[nodiscard]] std::shared_ptr<QSAxisLabelStyle> copy() const { return std::make_shared<QSAxisLabelStyle>(*this); }

    [[nodiscard]] const TKColorRef& textColor() const { return _textColor; }
    void setTextColor(TKColorRef color) { _textColor = std::move(color); }
    [[nodiscard]] const TKFontRef& font() const { return _font; }
    void setFont(TKFontRef font) { _font = std::move(font); }
    [[nodiscard]] int64_t horizontalAlignment() const { return _horizontalAlignment; }
    void setHorizontalAlignment(int64_t alignment) { _horizontalAlignment = alignment; }
    [[nodiscard]] int64_t verticalAlignment() const { return _verticalAlignment; }
    void setVerticalAlignment(int64_t alignment) { _verticalAlignment = alignment; }

private:
    TKColorRef _textColor = TKColor::grayColor();
    TKFontRef _font = TKFont::systemFontOfSize(10);
    int64_t _horizontalAlignment = QSAxisLabelAlignmentCenter;
    int64_t _verticalAlignment = QSAxisLabelAlignmentCenter;
};

// How an axis is drawn: its line, labels, ticks, grid lines, where it sits and the band behind
// its labels. Copying copies the label style and the fill (the stroke styles are shared, they
// are not changed once set).
class QSAxisStyle final {
public:
    // The implicit copy constructor is available too, but it leaves both objects pointing at the
    // same label and fill styles; copy() separates them.
    QSAxisStyle() = default;
    [[nodiscard]] std::shared_ptr<QSAxisStyle> copy() const
    {
        // Starts as a member-by-member copy that still shares the nested styles, which the next
        // two lines replace. Without them, changing the text colour through the copy's label style
        // would recolour the original's labels too. A missing label or fill style stays missing.
        auto copied = std::make_shared<QSAxisStyle>(*this);
        copied->_labelStyle = _labelStyle ? _labelStyle->copy() : nullptr;
        copied->_fillStyle = _fillStyle ? _fillStyle->copy() : nullptr;
        return copied;
    }

    [[nodiscard]] const QSStrokeStyleRef& axisLineStyle() const { return _axisLineStyle; }
    void setAxisLineStyle(QSStrokeStyleRef style) { _axisLineStyle = std::move(style); }
    // The reference protects the pointer, not the style behind it: labelStyle()->setFont(...)
    // changes this axis style in place. The result may be null after setLabelStyle(nullptr).
    [[nodiscard]] const std::shared_ptr<QSAxisLabelStyle>& labelStyle() const { return _labelStyle; }
    void setLabelStyle(std::shared_ptr<QSAxisLabelStyle> style) { _labelStyle = std::move(style); }
    [[nodiscard]] int64_t tickPositions() const { return _tickPositions; }
    void setTickPositions(int64_t positions) { _tickPositions = positions; }
    [[nodiscard]] int64_t axisLabelPosition() const { return _axisLabelPosition; }
    void setAxisLabelPosition(int64_t position) { _axisLabelPosition = position; }
    [[nodiscard]] bool showGridLines() const { return _showGridLines; }
    // Independent of the grid line style: setting that style does not turn the lines on, and
    // turning them on here does not supply a style.
    void setShowGridLines(bool show) { _showGridLines = show; }
    [[nodiscard]] const QSStrokeStyleRef& gridLineStyle() const { return _gridLineStyle; }
    void setGridLineStyle(QSStrokeStyleRef style) { _gridLineStyle = std::move(style); }
    [[nodiscard]] int64_t location() const { return _location; }
    void setLocation(int64_t location) { _location = location; }
    [[nodiscard]] const QSFillStyleRef& fillStyle() const { return _fillStyle; }
    void setFillStyle(QSFillStyleRef style) { _fillStyle = std::move(style); }
    // Between the labels and the inner edge of the band, and between the view's edge and the
    // labels.
    [[nodiscard]] double fillInnerPadding() const { return _fillInnerPadding; }
    void setFillInnerPadding(double padding) { _fillInnerPadding = padding; }
    [[nodiscard]] double fillOuterPadding() const { return _fillOuterPadding; }
    void setFillOuterPadding(double padding) { _fillOuterPadding = padding; }
    // Length of tick marks.
    [[nodiscard]] double tickLength() const { return _tickLength; }
    void setTickLength(double length) { _tickLength = length; }

private:
    QSStrokeStyleRef _axisLineStyle;
    // Each default-constructed axis style gets a label style of its own, so adjusting one does not
    // touch another.
    std::shared_ptr<QSAxisLabelStyle> _labelStyle = std::make_shared<QSAxisLabelStyle>();
    int64_t _tickPositions = QSAxisTickPositionsNone;
    int64_t _axisLabelPosition = QSAxisLabelPositionOnTick;
    bool _showGridLines = false;
    QSStrokeStyleRef _gridLineStyle;
    int64_t _location = QSAxisLocationLeft;
    QSFillStyleRef _fillStyle;
    double _fillInnerPadding = 0;
    double _fillOuterPadding = 0;
    double _tickLength = 5;
};

using QSAxisStyleRef = std::shared_ptr<QSAxisStyle>;
