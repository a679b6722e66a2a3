#pragma once

#include <cstdint>

// The numbers callers hand the interactive graph view, its axes, styles, series and date
// labels. Every enumeration of the graph lives here so that each number has one meaning.

// Edges of the plot area, a bit set: which edges get an outline (`setOutlineOptions`) and which
// fade their content out (`setFeatheringOptions`). 5 outlines top and bottom, 15 feathers all
// four edges.
enum QSGraphViewEdgeOptions : uint64_t {
    QSGraphViewEdgeNone = 0,
    QSGraphViewEdgeTop = 1 << 0,
    QSGraphViewEdgeLeft = 1 << 1,
    QSGraphViewEdgeBottom = 1 << 2,
    QSGraphViewEdgeRight = 1 << 3,
    QSGraphViewEdgeAll = 15,
};

// Zoom levels of the date axis, coarse to fine; the same numbers as the application's time
// scopes.
enum QSGraphZoomLevel : int64_t {
    QSGraphZoomLevelYear = 0,
    QSGraphZoomLevelMonth = 1,
    QSGraphZoomLevelWeek = 2,
    QSGraphZoomLevelDay = 3,
    QSGraphZoomLevelHour = 4,
};
inline constexpr int64_t QSGraphZoomLevelCount = 5;

// Where an axis sits. A numeric axis in the preferred style sits left, one in the secondary
// style right; the date axis at the bottom.
enum QSAxisLocation : int64_t {
    QSAxisLocationTop = 0,
    QSAxisLocationLeft = 1,
    QSAxisLocationBottom = 2,
    QSAxisLocationRight = 3,
};

// How a label lies against its anchor point (one value per direction). "Away from the axis"
// puts it on the outer side of the axis line: below a bottom axis, left of a left axis.
enum QSAxisLabelAlignment : int64_t {
    QSAxisLabelAlignmentBefore = 0, // left of / above the anchor
    QSAxisLabelAlignmentAfter = 1, // right of / below the anchor
    QSAxisLabelAlignmentCenter = 2, // centred on the anchor
    QSAxisLabelAlignmentAwayFromAxis = 3,
};

// Where a label's anchor is: on its tick, or moved a few points along its alignment so that
// it clears the grid line (date labels start just after the line of their period).
enum QSAxisLabelPosition : int64_t {
    QSAxisLabelPositionOnTick = 0,
    QSAxisLabelPositionOffsetFromTick = 1,
};

// Tick marks on the axis line.
enum QSAxisTickPositions : int64_t {
    QSAxisTickPositionsNone = 0,
    QSAxisTickPositionsInside = 1, // towards the plot
    QSAxisTickPositionsOutside = 2,
    QSAxisTickPositionsCrossing = 3,
};

// Direction of a gradient fill: from the first colour at the start to the second at the end.
// A left axis band fades in from the plot (2), a right one towards the plot (3).
enum QSFillDirection : int64_t {
    QSFillDirectionTopToBottom = 0,
    QSFillDirectionBottomToTop = 1,
    QSFillDirectionRightToLeft = 2,
    QSFillDirectionLeftToRight = 3,
};

// How a numeric axis picks its steps: decimal steps (1, 2, 2.5, 5 x 10^n) or steps of a
// duration in seconds (seconds, minutes, hours).
enum QSNumericAxisStepStyle : int64_t {
    QSNumericAxisStepStyleDecimal = 0,
    QSNumericAxisStepStyleDuration = 1,
};

// How a line series joins its points.
enum QSLineSeriesWaveForm : int64_t {
    QSLineSeriesWaveFormSine = 0, // smoothed through every point
    QSLineSeriesWaveFormStraight = 1,
    QSLineSeriesWaveFormSteps = 2,
};

// Ends of stroked bars (the toolkit's numbers).
enum QSLineCap : int64_t {
    QSLineCapButt = 0,
    QSLineCapRound = 1,
    QSLineCapSquare = 2,
};

// Point marker images.
enum QSChartPointMarkerStyle : int64_t {
    QSChartPointMarkerStyleFilledCircle = 0,
    QSChartPointMarkerStyleRing = 1,
    QSChartPointMarkerStyleUpwardChevron = 2,
    QSChartPointMarkerStyleDownwardChevron = 3,
    QSChartPointMarkerStyleNone = 4,
};

// Which dates the sliding labels under the graph name: years, months or days.
enum QSUIDateLabelSliderGranularity : int64_t {
    QSUIDateLabelSliderGranularityYear = 1,
    QSUIDateLabelSliderGranularityMonth = 2,
    QSUIDateLabelSliderGranularityDay = 3,
};

// The date label's format templates (`QSUIDateLabel::setDateRange`). A single date or a range
// of dates; a range on one day names the day once.
enum QSUIDateLabelFormatTemplate : int64_t {
    QSUIDateLabelFormatTemplateMonthYear = 3, // "March 2026"
    QSUIDateLabelFormatTemplateWeekdayDate = 5, // "Tue, Mar 10, 2026"
    QSUIDateLabelFormatTemplateDateHour = 13, // "Mar 10, 9 PM"
    QSUIDateLabelFormatTemplateDateTime = 14, // "Mar 10, 9:41 PM"
};
