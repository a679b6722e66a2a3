#pragma once

#include "TKImage.h"
#include "TKView.h"

#include <functional>
#include <memory>

// Today's circle with its day number, laid over a day cell to draw the eye to it: a pulse grows
// the circle and lets it spring back. Made with the cell's frame; the owner removes it when the
// pulse's completion runs.
class QSUITodayCirclePulseView : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<QSUITodayCirclePulseView> create(const TKRect& frame);

    [[nodiscard]] double circleDiameter() const { return _circleDiameter; }
    void setCircleDiameter(double diameter);
    // The drawn day number (a day cell's day-label contents), centred on the circle.
    [[nodiscard]] const TKImageRef& dayLabelContent() const { return _dayLabelView->layer().contents(); }
    void setDayLabelContent(TKImageRef content);

    // Grows the circle and springs it back; `completion(finished)` runs on the main queue after.
    void pulse(std::function<void(bool)> completion);

    void layoutSubviews() override;

    // The circle's scale at the height of the pulse.
    static constexpr double pulseScale = 1.25;

private:
    explicit QSUITodayCirclePulseView(const TKRect& frame);

    double _circleDiameter = 0;
    std::shared_ptr<TKView> _circleView;
    std::shared_ptr<TKView> _dayLabelView;
};
