/*
 * Declares a view that keeps the activity summary it was given beside the ring view and image view
 * it exposes. The type is passed at construction and has no setter, so another ring needs another
 * view, while the summary can be replaced with or without animation.
 */
#pragma once

#include "QSActivitySummary.h"
#include "TKView.h"

#include <cstdint>
#include <memory>
#include <optional>

class QSRingsView;
class TKImageView;

// One activity ring (0 move, 1 exercise, 2 stand) with its arrow glyph; another type shows an
// empty ring without a glyph. Build through `create`.
class KZSingleRingView final : public TKView {
public:
    explicit KZSingleRingView(uint64_t type);
    [[nodiscard]] static std::shared_ptr<KZSingleRingView> create(uint64_t type);

    void layoutSubviews() override;
    // Forwards to the two-argument overload, so both forms go through one path.
    void setActivitySummary(const std::optional<QSActivitySummary>& summary) { setActivitySummary(summary, false); }
    void setActivitySummary(const std::optional<QSActivitySummary>& summary, bool animated);

    [[nodiscard]] uint64_t type() const { return _type; }
    [[nodiscard]] const std::optional<QSActivitySummary>& activitySummary() const { return _activitySummary; }
    [[nodiscard]] const std::shared_ptr<QSRingsView>& ringView() const { return _ringView; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& imageView() const { return _imageView; }

private:
    std::shared_ptr<QSRingsView> _ringView;
    std::shared_ptr<TKImageView> _imageView;
    uint64_t _type;
    // An optional: callers of activitySummary() have to allow for there being none.
    std::optional<QSActivitySummary> _activitySummary;
};
