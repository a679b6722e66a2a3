#pragma once

#include "QSAxisStyle.h"

#include <memory>

// What every axis of the graph view has: the style it is drawn in, and the one used where it
// stands second (a numeric axis of a further series, drawn on the right).
class QSAxis {
public:
    virtual ~QSAxis() = default;

    [[nodiscard]] const QSAxisStyleRef& preferredStyle() const { return _preferredStyle; }
    void setPreferredStyle(QSAxisStyleRef style) { _preferredStyle = std::move(style); }
    [[nodiscard]] const QSAxisStyleRef& secondaryStyle() const { return _secondaryStyle; }
    void setSecondaryStyle(QSAxisStyleRef style) { _secondaryStyle = std::move(style); }

protected:
    QSAxis() = default;
    QSAxis(const QSAxis&) = default;
    QSAxis& operator=(const QSAxis&) = default;

private:
    QSAxisStyleRef _preferredStyle = std::make_shared<QSAxisStyle>();
    QSAxisStyleRef _secondaryStyle;
};
