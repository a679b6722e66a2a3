#pragma once

#include "QSViewController.h"
#include "TKView.h"

#include <memory>
#include <string>
#include <vector>

class TKButton;
class TKImage;
class TKImageView;
class TKLabel;

// The header of a first-run screen: a logo above a title.
class QSTitledLogoPallowHeaderView : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<QSTitledLogoPallowHeaderView> create(
        const std::shared_ptr<TKImage>& logo, const std::string& title);
    [[nodiscard]] const std::shared_ptr<TKImageView>& logoImageView() const { return _logoImageView; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;

private:
    std::shared_ptr<TKImageView> _logoImageView;
    std::shared_ptr<TKLabel> _titleLabel;
};

// The header of the information screen: the me card's picture (or a person glyph) above a title.
class QSTitledContactPallowHeaderView : public TKView {
public:
    [[nodiscard]] static std::shared_ptr<QSTitledContactPallowHeaderView> initWithTopInset(
        double topInset, const std::shared_ptr<class TKViewController>& parentViewController);
    void setTitleText(const std::string& title);
    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    // The view that shows the person (the me card's picture), in place of the glyph; the
    // contacts store lies above this framework, so the screen that has the card gives it.
    void setContactView(const std::shared_ptr<TKView>& contactView);
    [[nodiscard]] std::shared_ptr<TKView> contactView() const;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;

private:
    double _topInset = 0;
    std::shared_ptr<TKImageView> _glyphView;
    std::shared_ptr<TKView> _contactView;
    std::shared_ptr<TKLabel> _titleLabel;
};

// A first-run screen: title image, title, body text, optional further views and a column of
// buttons anchored to the bottom; a tap on button N calls buttonAtIndexTapped(N).
class QSTitledPallowViewController : public QSViewController {
public:
    QSTitledPallowViewController();

    [[nodiscard]] virtual std::shared_ptr<TKImage> titleImage() const { return nullptr; }
    [[nodiscard]] virtual std::string titleText() const { return {}; }
    [[nodiscard]] virtual std::string bodyText() const { return {}; }
    [[nodiscard]] virtual std::vector<std::shared_ptr<TKView>> furtherViews() { return {}; }
    [[nodiscard]] virtual std::vector<std::string> bottomAnchoredButtons() const { return {}; }
    [[nodiscard]] virtual std::string linkButtonTitle() const { return {}; }
    virtual void buttonAtIndexTapped(int64_t index) { (void)index; }
    virtual void linkButtonTapped() { }
    [[nodiscard]] virtual bool shouldHideNavigationBar() const { return true; }

    [[nodiscard]] const std::shared_ptr<QSTitledLogoPallowHeaderView>& headerView() const { return _headerView; }
    [[nodiscard]] const std::vector<std::shared_ptr<TKButton>>& buttons() const { return _buttons; }
    [[nodiscard]] const std::shared_ptr<TKButton>& linkButton() const { return _linkButton; }

    // A container around the view with at least these insets.
    [[nodiscard]] static std::shared_ptr<TKView> embedView(
        const std::shared_ptr<TKView>& view, const TKEdgeInsets& minimumEdgeInsets);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<QSTitledLogoPallowHeaderView> _headerView;
    std::shared_ptr<TKLabel> _bodyLabel;
    std::vector<std::shared_ptr<TKView>> _furtherViews;
    std::vector<std::shared_ptr<TKButton>> _buttons;
    std::shared_ptr<TKButton> _linkButton;
};
