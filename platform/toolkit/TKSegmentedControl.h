/*
 * Keeps its segments as plain data in vectors indexed by segment, and draws itself and takes taps
 * as a point in the control.
 */
#pragma once

#include "TKControl.h"
#include "TKImage.h"

#include <cstdint>
#include <string>
#include <vector>

// Lies outside the valid indexes, which start at 0. Test for it before converting an index to
// size_t, where -1 becomes the largest value.
inline constexpr int64_t TKSegmentedControlNoSegment = -1;

// A row of segments, one selected; a tap on another sends value-changed.
class TKSegmentedControl : public TKControl {
public:
    explicit TKSegmentedControl(const std::vector<std::string>& items = {});

    // The titles alone set the count, so a segment showing only an image still needs an entry in
    // `_titles`.
    [[nodiscard]] size_t numberOfSegments() const { return _titles.size(); }
    void insertSegmentWithTitle(const std::string& title, size_t index, bool animated = false);
    void removeAllSegments();
    [[nodiscard]] std::string titleForSegmentAtIndex(size_t index) const;
    void setTitle(const std::string& title, size_t index);
    void setImage(TKImageRef image, size_t index);
    [[nodiscard]] int64_t selectedSegmentIndex() const { return _selected; }
    void setSelectedSegmentIndex(int64_t index);
    void setEnabledForSegmentAtIndex(bool enabled, size_t index);
    [[nodiscard]] bool isEnabledForSegmentAtIndex(size_t index) const;

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    bool _handleTap(TKPoint point) override;
    void drawRect(const TKRect& rect) override;
    [[nodiscard]] std::string _visibleText() const override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    // These three vectors share one index: inserting at 1 in the titles alone would leave the old
    // segment 1's image with the new one.
    std::vector<std::string> _titles;
    std::vector<TKImageRef> _images;
    std::vector<bool> _enabled;
    int64_t _selected = TKSegmentedControlNoSegment;
};
