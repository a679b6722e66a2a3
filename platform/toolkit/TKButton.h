/*
 * Builds a button from a label, an image view and tables that map a control state to a title,
 * colour or image. The setters file content under a state, and the `current...` getters look it up
 * with the state the control is in now. Inset changes only request layout, so several in a row can
 * be handled by one later pass.
 */
#pragma once

#include "TKControl.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <map>
#include <memory>
#include <string>

enum TKButtonType : int64_t {
    TKButtonTypeCustom = 0,
    TKButtonTypeSystem = 1,
    TKButtonTypeDetailDisclosure = 2,
    TKButtonTypeInfoLight = 3,
    TKButtonTypeInfoDark = 4,
    TKButtonTypeContactAdd = 5,
};

// A control with a title and/or image per state. System buttons draw their title and
// template images in the tint colour; custom buttons draw what they are given.
class TKButton : public TKControl {
public:
    explicit TKButton(TKButtonType type = TKButtonTypeCustom, const TKRect& frame = TKRectZero);
    static std::shared_ptr<TKButton> buttonWithType(TKButtonType type);

    // There is no setter: the type is fixed when the button is constructed.
    [[nodiscard]] TKButtonType buttonType() const { return _type; }

    void setTitle(const std::string& title, uint64_t state = TKControlStateNormal);
    [[nodiscard]] std::string titleForState(uint64_t state) const;
    void setTitleColor(TKColorRef color, uint64_t state = TKControlStateNormal);
    [[nodiscard]] TKColorRef titleColorForState(uint64_t state) const;
    void setImage(TKImageRef image, uint64_t state = TKControlStateNormal);
    [[nodiscard]] TKImageRef imageForState(uint64_t state) const;
    void setBackgroundImage(TKImageRef image, uint64_t state = TKControlStateNormal);
    [[nodiscard]] TKImageRef backgroundImageForState(uint64_t state) const;
    void setAttributedTitle(const std::shared_ptr<TKAttributedString>& title, uint64_t state = TKControlStateNormal);

    // Passes the whole state value, which may combine several flags, so the result can change
    // without any title being set.
    [[nodiscard]] std::string currentTitle() const { return titleForState(state()); }
    [[nodiscard]] TKImageRef currentImage() const { return imageForState(state()); }
    // Gives access to the label itself, for example to adjust its font. Changes made through it
    // bypass the per-state tables.
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& imageView() const { return _imageView; }
    [[nodiscard]] TKEdgeInsets contentEdgeInsets() const { return _contentInsets; }
    void setContentEdgeInsets(const TKEdgeInsets& insets)
    {
        _contentInsets = insets;
        setNeedsLayout();
    }
    [[nodiscard]] TKEdgeInsets titleEdgeInsets() const { return _titleInsets; }
    void setTitleEdgeInsets(const TKEdgeInsets& insets)
    {
        _titleInsets = insets;
        setNeedsLayout();
    }
    [[nodiscard]] TKEdgeInsets imageEdgeInsets() const { return _imageInsets; }
    void setImageEdgeInsets(const TKEdgeInsets& insets)
    {
        _imageInsets = insets;
        setNeedsLayout();
    }

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    // The natural size is the fitting size with no limit in either direction, so any change to
    // `sizeThatFits` changes this too.
    [[nodiscard]] TKSize intrinsicContentSize() const override { return sizeThatFits({TKFloatMax, TKFloatMax}); }
    void layoutSubviews() override;
    void drawRect(const TKRect& rect) override;
    // This and the next two setters are overridden because they affect the control's state, and
    // with it which title, colour and images apply.
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void tintColorDidChange() override;
    [[nodiscard]] std::string _visibleText() const override { return currentTitle(); }

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    // One lookup serves tables of different value types. It returns a copy, so callers never hold
    // a reference into a map that a later setter may change.
    template <class T> T _lookup(const std::map<uint64_t, T>& table, uint64_t state) const;
    void _update();

    TKButtonType _type;
    // The keys in this and the following tables are control state values, with
    // `TKControlStateNormal` as the setters' default.
    std::map<uint64_t, std::string> _titles;
    std::map<uint64_t, std::shared_ptr<TKAttributedString>> _attributedTitles;
    std::map<uint64_t, TKColorRef> _titleColors;
    std::map<uint64_t, TKImageRef> _images;
    std::map<uint64_t, TKImageRef> _backgroundImages;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKImageView> _imageView;
    TKEdgeInsets _contentInsets{};
    TKEdgeInsets _titleInsets{};
    TKEdgeInsets _imageInsets{};
};

using TKButtonRef = std::shared_ptr<TKButton>;
