/*
 * Keeps the bounds, average and unit of a chart's last drawing and, in the dotted-average
 * subclass, shows them as labels and a line. Values arrive together through setMinValue, while
 * flags, insets and styling have their own setters. The subclass overrides the virtual setters, so
 * calls made through the base type reach it too. The wording of the bound texts is left to a data
 * source that the view refers to only weakly.
 */
#pragma once

#include "TKColor.h"
#include "TKFont.h"
#include "TKGeometry.h"
#include "TKImage.h"
#include "TKView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Forward declarations are enough, since these types appear here only behind pointers; code that
// uses their members must include their headers.
class QSDataUnit;
class QSNumberFormatter;
class QSUnitController;
class TKLabel;

// What a chart shows behind its images: the values of the last drawing. Draws nothing itself.
class KZChartBackgroundView : public TKView {
public:
    KZChartBackgroundView();

    [[nodiscard]] bool hideAverageLine() const { return _hideAverageLine; }
    virtual void setHideAverageLine(bool hide) { _hideAverageLine = hide; }
    [[nodiscard]] bool hideMinMaxLabels() const { return _hideMinMaxLabels; }
    virtual void setHideMinMaxLabels(bool hide) { _hideMinMaxLabels = hide; }
    [[nodiscard]] bool showNoDataLabel() const { return _showNoDataLabel; }
    virtual void setShowNoDataLabel(bool show) { _showNoDataLabel = show; }
    // The y axis runs downwards (minimum at the top).
    [[nodiscard]] bool isInverted() const { return _inverted; }
    // Only stores the flag. Unlike setLabelPadding below, it does not ask for a new layout.
    void setInverted(bool inverted) { _inverted = inverted; }
    [[nodiscard]] std::optional<double> maxValue() const { return _maxValue; }
    [[nodiscard]] std::optional<double> maxDataValue() const { return _maxDataValue; }
    [[nodiscard]] std::optional<double> minValue() const { return _minValue; }
    [[nodiscard]] std::optional<double> averageValue() const { return _averageValue; }
    [[nodiscard]] int64_t decimalPrecision() const { return _decimalPrecision; }
    [[nodiscard]] const std::shared_ptr<const QSDataUnit>& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<const QSUnitController>& unitController() const { return _unitController; }
    // Margins of the data area in the view's coordinates; only top and bottom count.
    [[nodiscard]] TKEdgeInsets chartInsets() const { return _chartInsets; }
    // Stores the margins without requesting a layout, so labels already placed do not move because
    // of this call alone.
    void setChartInsets(const TKEdgeInsets& insets) { _chartInsets = insets; }

    // The one way to change these values, so bounds, average, precision and unit always come from
    // the same drawing. The order is minimum, maximum, average, data maximum: four optionals of
    // the same type, so swapped arguments would still compile.
    virtual void setMinValue(std::optional<double> minValue, std::optional<double> maxValue,
        std::optional<double> averageValue, std::optional<double> maxDataValue, int64_t decimalPrecision,
        std::shared_ptr<const QSDataUnit> dataUnit, std::shared_ptr<const QSUnitController> unitController);

private:
    // With these defaults the average line and the bound labels are not hidden, the no-data label
    // is off and the minimum is at the bottom.
    bool _hideAverageLine = false;
    bool _hideMinMaxLabels = false;
    bool _showNoDataLabel = false;
    bool _inverted = false;
    // Each of these is nullopt until setMinValue supplies it, which keeps "no value" distinct from
    // a real 0.
    std::optional<double> _maxValue;
    std::optional<double> _maxDataValue;
    std::optional<double> _minValue;
    std::optional<double> _averageValue;
    int64_t _decimalPrecision = 0;
    std::shared_ptr<const QSDataUnit> _dataUnit;
    std::shared_ptr<const QSUnitController> _unitController;
    TKEdgeInsets _chartInsets;
};

// Declared ahead because the data source takes the view by reference while the view, defined
// further down, holds the data source.
class KZDottedAverageBackgroundView;

// Writes the bound texts of a dotted-average background.
class KZDottedAverageBackgroundViewDataSource {
public:
    // Virtual, so that an implementation deleted through this interface runs its own destructor.
    virtual ~KZDottedAverageBackgroundViewDataSource() = default;
    // The text of a bound (nullopt for none); `numberFormatter` is always null from the view.
    [[nodiscard]] virtual std::optional<std::string> formattedStringWithValue(
        const KZDottedAverageBackgroundView& backgroundView, std::optional<double> value,
        const QSNumberFormatter* numberFormatter)
        = 0;
};

// The background of the data-type chart: the bounds in the top and bottom right corners, a
// dotted line at the average and a centred no-data label.
class KZDottedAverageBackgroundView final : public KZChartBackgroundView {
public:
    KZDottedAverageBackgroundView();
    [[nodiscard]] static std::shared_ptr<KZDottedAverageBackgroundView> create();

    void layoutSubviews() override;
    // Repeats the base signature exactly, and override makes the compiler check that. A parameter
    // added to one must be added to both.
    void setMinValue(std::optional<double> minValue, std::optional<double> maxValue, std::optional<double> averageValue,
        std::optional<double> maxDataValue, int64_t decimalPrecision, std::shared_ptr<const QSDataUnit> dataUnit,
        std::shared_ptr<const QSUnitController> unitController) override;
    void setHideAverageLine(bool hide) override;
    void setHideMinMaxLabels(bool hide) override;
    void setShowNoDataLabel(bool show) override;

    // Locks the weak reference for the caller: the result is null when no data source was set or
    // it has been destroyed, and otherwise keeps it alive while held.
    [[nodiscard]] std::shared_ptr<KZDottedAverageBackgroundViewDataSource> dataSource() const
    {
        return _dataSource.lock();
    }
    // Takes a shared pointer but does not become an owner, so someone else must keep the data
    // source alive.
    void setDataSource(const std::shared_ptr<KZDottedAverageBackgroundViewDataSource>& dataSource);
    [[nodiscard]] const TKFontRef& labelFont() const { return _labelFont; }
    void setLabelFont(TKFontRef font);
    [[nodiscard]] const TKColorRef& labelColor() const { return _labelColor; }
    void setLabelColor(TKColorRef color);
    [[nodiscard]] const TKColorRef& averageLineColor() const { return _averageLineColor; }
    void setAverageLineColor(TKColorRef color);
    [[nodiscard]] double labelPadding() const { return _labelPadding; }
    // Padding affects where the labels go, so the change asks for a layout pass; layoutSubviews
    // then runs later, not inside this call.
    void setLabelPadding(double padding)
    {
        _labelPadding = padding;
        setNeedsLayout();
    }
    [[nodiscard]] const TKFontRef& noDataLabelFont() const { return _noDataLabelFont; }
    void setNoDataLabelFont(TKFontRef font);
    [[nodiscard]] const TKColorRef& noDataLabelColor() const { return _noDataLabelColor; }
    void setNoDataLabelColor(TKColorRef color);
    void setAverageLineCompositingFilter(const std::string& filter);
    void setLabelCompositingFilter(const std::string& filter);
    void setNoDataLabelCompositingFilter(const std::string& filter);

    // The parts, for the cell's layout and for tests.
    [[nodiscard]] const std::shared_ptr<TKLabel>& topLabel() const { return _topLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& bottomLabel() const { return _bottomLabel; }
    [[nodiscard]] const std::shared_ptr<TKView>& averageLineView() const { return _averageLineView; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& noDataLabel() const { return _noDataLabel; }
    // One dash of the average line: 3 x 1 points, the left two in the line colour.
    [[nodiscard]] const TKImageRef& lineImage() const { return _lineImage; }

private:
    void _updateLabelText();
    void _adjustAverageLineViewImage();
    // Being const, it can only return an image; storing the result in _lineImage is up to the
    // calling code.
    [[nodiscard]] TKImageRef _averageLineImage() const;

    std::shared_ptr<TKLabel> _topLabel;
    std::shared_ptr<TKLabel> _bottomLabel;
    TKImageRef _lineImage;
    std::shared_ptr<TKView> _averageLineView;
    std::shared_ptr<TKLabel> _noDataLabel;
    // Weak, so that an object which owns this view can also be its data source without the two
    // keeping each other alive.
    std::weak_ptr<KZDottedAverageBackgroundViewDataSource> _dataSource;
    TKFontRef _labelFont;
    TKColorRef _labelColor;
    TKColorRef _averageLineColor;
    // In points, and used until setLabelPadding replaces it.
    double _labelPadding = 2;
    TKFontRef _noDataLabelFont;
    TKColorRef _noDataLabelColor;
};
