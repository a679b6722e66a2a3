#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Font weights on the platform's scale (-1 thinnest ... 1 heaviest, 0 regular).
using TKFontWeight = double;
inline constexpr TKFontWeight TKFontWeightUltraLight = -0.8;
inline constexpr TKFontWeight TKFontWeightThin = -0.6;
inline constexpr TKFontWeight TKFontWeightLight = -0.4;
inline constexpr TKFontWeight TKFontWeightRegular = 0.0;
inline constexpr TKFontWeight TKFontWeightMedium = 0.23;
inline constexpr TKFontWeight TKFontWeightSemibold = 0.3;
inline constexpr TKFontWeight TKFontWeightBold = 0.4;
inline constexpr TKFontWeight TKFontWeightHeavy = 0.56;
inline constexpr TKFontWeight TKFontWeightBlack = 0.62;

// Text styles of dynamic type.
using TKFontTextStyle = std::string;
// Posted after the user's text size changed (TKFont::setContentSizeScale).
inline constexpr char TKContentSizeCategoryDidChangeNotification[] = "TKContentSizeCategoryDidChangeNotification";
extern const TKFontTextStyle TKFontTextStyleLargeTitle;
extern const TKFontTextStyle TKFontTextStyleTitle1;
extern const TKFontTextStyle TKFontTextStyleTitle2;
extern const TKFontTextStyle TKFontTextStyleTitle3;
extern const TKFontTextStyle TKFontTextStyleHeadline;
extern const TKFontTextStyle TKFontTextStyleSubheadline;
extern const TKFontTextStyle TKFontTextStyleBody;
extern const TKFontTextStyle TKFontTextStyleCallout;
extern const TKFontTextStyle TKFontTextStyleFootnote;
extern const TKFontTextStyle TKFontTextStyleCaption1;
extern const TKFontTextStyle TKFontTextStyleCaption2;

// An immutable font: family, point size, weight, italic. System fonts are DejaVu Sans (through
// fontconfig and pango). Fonts are cached and shared between threads.
class TKFont final {
public:
    static std::shared_ptr<TKFont> systemFontOfSize(double size);
    static std::shared_ptr<TKFont> systemFontOfSize(double size, TKFontWeight weight);
    static std::shared_ptr<TKFont> boldSystemFontOfSize(double size);
    static std::shared_ptr<TKFont> italicSystemFontOfSize(double size);
    static std::shared_ptr<TKFont> monospacedDigitSystemFontOfSize(double size, TKFontWeight weight);
    // The font of a text style at the current content size (see `setContentSizeScale`);
    // nullptr for an unknown style.
    static std::shared_ptr<TKFont> preferredFontForTextStyle(const TKFontTextStyle& style);
    // The same, ignoring the content size.
    static std::shared_ptr<TKFont> preferredFontIgnoringContentSizeForTextStyle(const TKFontTextStyle& style);
    // A font by family name ("DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"), optionally with
    // a "-Bold", "-Oblique" or "-BoldOblique" suffix.
    static std::shared_ptr<TKFont> fontWithName(const std::string& name, double size);
    static double systemFontSize() { return 17.0; }

    // The user's text size as a factor of the default (1.0); text-style fonts follow it. A
    // change posts TKContentSizeCategoryDidChangeNotification on the default centre.
    static void setContentSizeScale(double scale);
    [[nodiscard]] static double contentSizeScale();

    TKFont(std::string family, double pointSize, TKFontWeight weight, bool italic, bool monospacedDigits,
        std::string textStyle);

    [[nodiscard]] std::shared_ptr<TKFont> fontWithSize(double size) const;
    [[nodiscard]] std::shared_ptr<TKFont> fontWithWeight(TKFontWeight weight) const;

    [[nodiscard]] const std::string& familyName() const { return _family; }
    // Family plus style, as `fontWithName` takes it.
    [[nodiscard]] std::string fontName() const;
    [[nodiscard]] double pointSize() const { return _pointSize; }
    [[nodiscard]] TKFontWeight weight() const { return _weight; }
    [[nodiscard]] bool isItalic() const { return _italic; }
    [[nodiscard]] bool isBold() const { return _weight >= TKFontWeightSemibold; }
    [[nodiscard]] bool hasMonospacedDigits() const { return _monospacedDigits; }
    // The text style the font was made for, or "".
    [[nodiscard]] const std::string& textStyle() const { return _textStyle; }

    // Metrics in points. The descender is negative (below the baseline).
    [[nodiscard]] double ascender() const { return _ascender; }
    [[nodiscard]] double descender() const { return _descender; }
    [[nodiscard]] double leading() const { return 0.0; }
    [[nodiscard]] double lineHeight() const { return _ascender - _descender; }
    [[nodiscard]] double capHeight() const { return _capHeight; }
    [[nodiscard]] double xHeight() const { return _xHeight; }

    // A length scaled like this font's text style under the current content size.
    [[nodiscard]] double scaledValueForValue(double value) const;

    [[nodiscard]] bool isEqual(const TKFont& other) const;

    // The pango description string ("DejaVu Sans Bold 17px"-like; toolkit internal).
    [[nodiscard]] const std::string& _pangoDescription() const { return _description; }

private:
    std::string _family;
    double _pointSize;
    TKFontWeight _weight;
    bool _italic;
    bool _monospacedDigits;
    std::string _textStyle;
    std::string _description;
    double _ascender = 0, _descender = 0, _capHeight = 0, _xHeight = 0;
};

using TKFontRef = std::shared_ptr<TKFont>;
