#pragma once

#include "TKColor.h"
#include "TKFont.h"
#include "TKGeometry.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum TKLineBreakMode : int64_t {
    TKLineBreakByWordWrapping = 0,
    TKLineBreakByCharWrapping = 1,
    TKLineBreakByClipping = 2,
    TKLineBreakByTruncatingHead = 3,
    TKLineBreakByTruncatingTail = 4,
    TKLineBreakByTruncatingMiddle = 5,
};

struct TKParagraphStyle {
    TKTextAlignment alignment = TKTextAlignmentNatural;
    TKLineBreakMode lineBreakMode = TKLineBreakByWordWrapping;
    double lineSpacing = 0;
    // 0 no hyphenation ... 1 always; pango hyphenates when above 0.
    double hyphenationFactor = 0;
    friend bool operator==(const TKParagraphStyle&, const TKParagraphStyle&) = default;
};

// An image that stands in the text like a character, its bounds relative to the baseline
// (negative y lowers it).
struct TKTextAttachment {
    TKImageRef image;
    TKRect bounds; // zero size: the image's size
};

// Attributes of a run. Unset fields fall back: font to the system font of 17 points, colour to
// black, no baseline offset.
struct TKTextAttributes {
    TKTextAttributes() = default;
    TKTextAttributes(TKFontRef font_, TKColorRef color = nullptr)
        : font(std::move(font_))
        , foregroundColor(std::move(color))
    {
    }

    TKFontRef font;
    TKColorRef foregroundColor;
    double baselineOffset = 0;
    double kern = 0;
    std::optional<TKParagraphStyle> paragraphStyle;
};

// What `boundingRectWithSize` honours: without UsesLineFragmentOrigin the text is measured as
// one line.
enum TKStringDrawingOptions : uint64_t {
    TKStringDrawingUsesLineFragmentOrigin = 1 << 0,
    TKStringDrawingTruncatesLastVisibleLine = 1 << 5,
};

// Text made of runs, each with its attributes, and attached images. The paragraph style of the
// first run decides alignment and line breaking. Indices are UTF-8 byte offsets.
class TKAttributedString final {
public:
    struct Run {
        std::string text;
        TKTextAttributes attributes;
        std::optional<TKTextAttachment> attachment; // then `text` is U+FFFC
    };

    TKAttributedString() = default;
    explicit TKAttributedString(std::string text, TKTextAttributes attributes = {});

    static std::shared_ptr<TKAttributedString> create(std::string text, TKTextAttributes attributes = {});
    static TKAttributedString attributedStringWithAttachment(TKTextAttachment attachment);

    void appendString(const std::string& text, const TKTextAttributes& attributes = {});
    void appendAttachment(const TKTextAttachment& attachment, const TKTextAttributes& attributes = {});
    void appendAttributedString(const TKAttributedString& other);
    // Sets (replaces) font/colour/offset on every run; runs are split at the range's edges.
    void setFont(const TKFontRef& font, size_t location = 0, size_t length = SIZE_MAX);
    void setForegroundColor(const TKColorRef& color, size_t location = 0, size_t length = SIZE_MAX);
    void setParagraphStyle(const TKParagraphStyle& style);

    [[nodiscard]] const std::string& string() const { return _string; }
    [[nodiscard]] size_t length() const { return _string.size(); }
    [[nodiscard]] const std::vector<Run>& runs() const { return _runs; }
    // Attributes of the run holding byte `index`; the last run's past the end.
    [[nodiscard]] TKTextAttributes attributesAtIndex(size_t index) const;
    [[nodiscard]] TKParagraphStyle paragraphStyle() const;
    [[nodiscard]] bool isEqualToAttributedString(const TKAttributedString& other) const;

    // Size of the text laid out in one line.
    [[nodiscard]] TKSize size() const;
    // Bounds of the text wrapped into `size.width` (TKFloatMax: no limit), origin at zero.
    [[nodiscard]] TKRect boundingRectWithSize(
        TKSize size, uint64_t options = TKStringDrawingUsesLineFragmentOrigin) const;
    // In the current graphics context; top-left corner at `point`, one line unless it holds
    // line breaks.
    void drawAtPoint(TKPoint point) const;
    // Wrapped into the rectangle's width and clipped to its height.
    void drawInRect(const TKRect& rect) const;

private:
    void _splitAt(size_t index);
    void _applyToRange(size_t location, size_t length, const std::function<void(TKTextAttributes&)>& change);
    std::string _string;
    std::vector<Run> _runs;
};

using TKAttributedStringRef = std::shared_ptr<TKAttributedString>;

// Plain-string measuring and drawing with one set of attributes.
TKSize TKStringSizeWithAttributes(const std::string& text, const TKTextAttributes& attributes);
// `text` as one line of at most `width` points: whole when it fits, else cut after the last
// whole word that leaves room for an ellipsis ("…"); a first word too long on its own is cut
// within it.
[[nodiscard]] std::string TKStringTruncatedAtWord(
    const std::string& text, const TKTextAttributes& attributes, double width);
void TKStringDrawAtPoint(const std::string& text, TKPoint point, const TKTextAttributes& attributes);
void TKStringDrawInRect(const std::string& text, const TKRect& rect, const TKTextAttributes& attributes);
