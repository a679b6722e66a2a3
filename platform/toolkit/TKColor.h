#pragma once

#include <memory>
#include <optional>
#include <string>

// An immutable colour: red, green, blue and alpha in 0...1 (sRGB, not premultiplied).
// A colour made from a grey level remembers it, so `getWhite` answers only for those, the way
// callers tell a grey card from a tinted one.
class TKColor final {
public:
    static std::shared_ptr<TKColor> colorWithRGBA(double red, double green, double blue, double alpha);
    static std::shared_ptr<TKColor> colorWithWhite(double white, double alpha);
    // 0xRRGGBB with the given alpha.
    static std::shared_ptr<TKColor> colorWithHex(unsigned rgb, double alpha = 1.0);
    // "#RRGGBB" or "#RRGGBBAA"; nullptr for anything else.
    static std::shared_ptr<TKColor> colorWithHexString(const std::string& text);

    static std::shared_ptr<TKColor> blackColor();
    static std::shared_ptr<TKColor> whiteColor();
    static std::shared_ptr<TKColor> clearColor();
    static std::shared_ptr<TKColor> grayColor();
    static std::shared_ptr<TKColor> lightGrayColor();
    static std::shared_ptr<TKColor> darkGrayColor();
    static std::shared_ptr<TKColor> redColor();
    static std::shared_ptr<TKColor> greenColor();
    static std::shared_ptr<TKColor> blueColor();
    static std::shared_ptr<TKColor> orangeColor();
    static std::shared_ptr<TKColor> yellowColor();
    // Named system colours of the platform's palette.
    static std::shared_ptr<TKColor> systemRedColor();
    static std::shared_ptr<TKColor> systemGreenColor();
    static std::shared_ptr<TKColor> systemBlueColor();
    static std::shared_ptr<TKColor> systemOrangeColor();
    static std::shared_ptr<TKColor> systemYellowColor();
    static std::shared_ptr<TKColor> systemPinkColor();
    static std::shared_ptr<TKColor> systemPurpleColor();
    static std::shared_ptr<TKColor> systemTealColor();
    static std::shared_ptr<TKColor> systemGrayColor();
    static std::shared_ptr<TKColor> labelColor();
    static std::shared_ptr<TKColor> secondaryLabelColor();
    static std::shared_ptr<TKColor> separatorColor();
    static std::shared_ptr<TKColor> groupTableViewBackgroundColor();
    static std::shared_ptr<TKColor> systemBackgroundColor();
    // The default tint of controls when no view up the chain sets one.
    static std::shared_ptr<TKColor> defaultTintColor();
    // A colour by one of the names above without "Color" ("systemRed", "white", ...); nullptr
    // when unknown.
    static std::shared_ptr<TKColor> namedColor(const std::string& name);

    TKColor(double red, double green, double blue, double alpha, bool grey);

    [[nodiscard]] double red() const { return _red; }
    [[nodiscard]] double green() const { return _green; }
    [[nodiscard]] double blue() const { return _blue; }
    [[nodiscard]] double alpha() const { return _alpha; }

    // Writes the components; always true (every colour is RGB-readable).
    bool getRed(double* red, double* green, double* blue, double* alpha) const;
    // The grey level and alpha; false (outputs untouched) when the colour was not made as grey.
    bool getWhite(double* white, double* alpha) const;
    bool getHue(double* hue, double* saturation, double* brightness, double* alpha) const;

    [[nodiscard]] std::shared_ptr<TKColor> colorWithAlphaComponent(double alpha) const;
    [[nodiscard]] bool isGrey() const { return _grey; }
    // Exact component equality.
    [[nodiscard]] bool isEqual(const TKColor& other) const;
    // "#RRGGBBAA".
    [[nodiscard]] std::string hexString() const;

private:
    double _red, _green, _blue, _alpha;
    bool _grey;
};

using TKColorRef = std::shared_ptr<TKColor>;

// Equal colours, where both may be absent.
bool TKColorsEqual(const TKColorRef& a, const TKColorRef& b);
