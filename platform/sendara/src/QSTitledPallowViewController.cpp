/*
 * Builds and lays out a full-screen page with a header, body text, further views, a column of
 * buttons at the bottom and an optional link button. viewDidLoad asks the controller's own methods
 * for the content and creates the views once; viewDidLayoutSubviews then places them from the
 * current bounds, the text from the top down and the buttons from the bottom up. Taps come back
 * through buttonAtIndexTapped and linkButtonTapped. The two header views size and place themselves
 * with matching sums in sizeThatFits and layoutSubviews, and have to be made by their factory
 * methods, which create the subviews those sums read.
 */
#include "QSTitledPallowViewController.h"

#include "QSAdditions.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "QSViewAdditions.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKNavigationController.h"

#include <algorithm>

namespace {

constexpr TKFloat QSSideMargin = 24;
constexpr TKFloat QSButtonHeight = 50;
constexpr TKFloat QSButtonGap = 12;
constexpr TKFloat QSLogoSide = 80;

std::shared_ptr<TKLabel> makeLabel(const TKFontTextStyle& style, bool bold)
{
    auto label = std::make_shared<TKLabel>();
    auto font = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(style);
    // The bold variant takes just the point size from the text style's font, so both variants have
    // the same size for one style.
    label->setFont(bold ? TKFont::boldSystemFontOfSize(font->pointSize()) : font);
    label->setTextAlignment(TKTextAlignmentCenter);
    // Zero means no limit on lines, so long or translated text wraps instead of being cut off.
    label->setNumberOfLines(0);
    return label;
}

// The container of embedView: lays out its one subview inside the insets.
class QSInsetContainerView final : public TKView {
public:
    QSInsetContainerView(std::shared_ptr<TKView> content, TKEdgeInsets insets)
        : _content(std::move(content))
        , _insets(insets)
    {
    }
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override
    {
        // A content view that already has a width keeps its own size; otherwise it is asked to
        // fit. Content of 200 by 100 with insets of 10 above and 20 below gives a height of 130.
        const TKSize inner = _content->frame().size.width > 0 ? _content->frame().size : _content->sizeThatFits(size);
        return {size.width, inner.height + _insets.top + _insets.bottom};
    }
    void layoutSubviews() override
    {
        const TKSize inner
            = _content->frame().size.width > 0 ? _content->frame().size : _content->sizeThatFits(bounds().size);
        // Centres the content across and puts it below the top inset. Content 200 wide in a
        // container of 320 starts at x = 60.
        _content->setFrame({{(bounds().size.width - inner.width) / 2, _insets.top}, inner});
    }

private:
    std::shared_ptr<TKView> _content;
    TKEdgeInsets _insets;
};

} // namespace

std::shared_ptr<QSTitledLogoPallowHeaderView> QSTitledLogoPallowHeaderView::create(
    const std::shared_ptr<TKImage>& logo, const std::string& title)
{
    auto header = std::make_shared<QSTitledLogoPallowHeaderView>();
    header->_logoImageView = std::make_shared<TKImageView>();
    header->_logoImageView->setImage(logo);
    header->_titleLabel = makeLabel(TKFontTextStyleTitle1, true);
    header->_titleLabel->setText(title);
    header->addSubview(header->_logoImageView);
    header->addSubview(header->_titleLabel);
    return header;
}

TKSize QSTitledLogoPallowHeaderView::sizeThatFits(TKSize size) const
{
    // The logo takes 80 plus a gap of 20. Without an image both go, and the title moves up to the
    // top.
    const TKFloat logo = _logoImageView->image() ? QSLogoSide + 20 : 0;
    // The height of 1e6 stands for no limit, so the label reports the full height of its wrapped
    // text. At a width of 320 the text gets 320 - 48 = 272.
    return {size.width, logo + _titleLabel->sizeThatFits({size.width - 2 * QSSideMargin, 1e6}).height};
}

void QSTitledLogoPallowHeaderView::layoutSubviews()
{
    const TKFloat width = bounds().size.width;
    TKFloat y = 0;
    if (_logoImageView->image()) {
        _logoImageView->setFrame({{(width - QSLogoSide) / 2, 0}, {QSLogoSide, QSLogoSide}});
        // Must match the 100 points that sizeThatFits reserves for logo and gap, or the title
        // would not fit the measured height.
        y = QSLogoSide + 20;
    }
    _titleLabel->setFrame({{QSSideMargin, y},
        {width - 2 * QSSideMargin, _titleLabel->sizeThatFits({width - 2 * QSSideMargin, 1e6}).height}});
}

std::shared_ptr<QSTitledContactPallowHeaderView> QSTitledContactPallowHeaderView::initWithTopInset(
    double topInset, const std::shared_ptr<TKViewController>&)
{
    auto header = std::make_shared<QSTitledContactPallowHeaderView>();
    header->_topInset = topInset;
    header->_glyphView = std::make_shared<TKImageView>();
    // The glyph is white for the category tiles; on the white header it is grey.
    if (auto glyph = QSSendaraImageNamed("category_me_large"))
        header->_glyphView->setImage(glyph->imageWithTintColor(TKColor::lightGrayColor()));
    header->_titleLabel = makeLabel(TKFontTextStyleTitle1, true);
    header->addSubview(header->_glyphView);
    header->addSubview(header->_titleLabel);
    return header;
}

void QSTitledContactPallowHeaderView::setTitleText(const std::string& title)
{
    _titleLabel->setText(title);
    setNeedsLayout();
}

void QSTitledContactPallowHeaderView::setContactView(const std::shared_ptr<TKView>& contactView)
{
    // Setting the same view again would only remove it and add it back, so it returns early.
    if (contactView == _contactView) return;
    // The old view is taken out before the pointer is replaced; afterwards nothing here would
    // refer to it and it would stay on screen.
    if (_contactView) _contactView->removeFromSuperview();
    _contactView = contactView;
    if (_contactView) addSubview(_contactView);
    // The glyph stands in while there is no contact view, and setting null brings it back.
    _glyphView->setHidden(_contactView != nullptr);
    setNeedsLayout();
}

std::shared_ptr<TKView> QSTitledContactPallowHeaderView::contactView() const { return _contactView; }

TKSize QSTitledContactPallowHeaderView::sizeThatFits(TKSize size) const
{
    // Inset, picture, gap, title and bottom space: an inset of 10 and a title 30 high give 10 + 64
    // + 16 + 30 + 20 = 140.
    return {
        size.width, _topInset + 64 + 16 + _titleLabel->sizeThatFits({size.width - 2 * QSSideMargin, 1e6}).height + 20};
}

void QSTitledContactPallowHeaderView::layoutSubviews()
{
    const TKFloat width = bounds().size.width;
    _glyphView->setFrame({{(width - 64) / 2, _topInset}, {64, 64}});
    // The hidden glyph is still laid out because its frame is the place for the contact view.
    if (_contactView) _contactView->setFrame(_glyphView->frame());
    // The 80 is the picture's 64 plus the gap of 16 counted in sizeThatFits.
    _titleLabel->setFrame({{QSSideMargin, _topInset + 80},
        {width - 2 * QSSideMargin, _titleLabel->sizeThatFits({width - 2 * QSSideMargin, 1e6}).height}});
}

QSTitledPallowViewController::QSTitledPallowViewController() = default;

std::shared_ptr<TKView> QSTitledPallowViewController::embedView(
    const std::shared_ptr<TKView>& view, const TKEdgeInsets& minimumEdgeInsets)
{
    auto container = std::make_shared<QSInsetContainerView>(view, minimumEdgeInsets);
    // The container measures and places the view, but it is shown only once it is also added as a
    // subview.
    container->addSubview(view);
    return container;
}

void QSTitledPallowViewController::viewDidLoad()
{
    QSViewController::viewDidLoad();
    view()->setBackgroundColor(TKColor::whiteColor());
    _headerView = QSTitledLogoPallowHeaderView::create(titleImage(), titleText());
    view()->addSubview(_headerView);
    _bodyLabel = makeLabel(TKFontTextStyleBody, false);
    _bodyLabel->setText(bodyText());
    _bodyLabel->setTextColor(TKColor::darkGrayColor());
    view()->addSubview(_bodyLabel);
    // Kept in a member because the layout has to place the same views that are added here, in the
    // same order.
    _furtherViews = furtherViews();
    for (const auto& further : _furtherViews) view()->addSubview(further);
    // The controller owns the buttons, so their actions refer back to it weakly to avoid a cycle.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    const auto titles = bottomAnchoredButtons();
    for (size_t i = 0; i < titles.size(); ++i) {
        auto button = qs_roundRectButtonTintedWithColor(
            QSHealthKeyColor(), titles[i], [weakSelf, i](const std::shared_ptr<TKButton>&) {
                if (auto self = std::static_pointer_cast<QSTitledPallowViewController>(weakSelf.lock()))
                    self->buttonAtIndexTapped(int64_t(i));
            });
        // Stored in the order of the titles; the layout depends on it to put the first button at
        // the top.
        _buttons.push_back(button);
        view()->addSubview(button);
    }
    // An empty title means no link button. The pointer then stays null, which the layout checks
    // for.
    if (const auto link = linkButtonTitle(); !link.empty()) {
        _linkButton = TKButton::buttonWithType(TKButtonTypeSystem);
        _linkButton->setTitle(link, TKControlStateNormal);
        _linkButton->addAction(
            [weakSelf](const std::shared_ptr<TKControl>&) {
                if (auto self = std::static_pointer_cast<QSTitledPallowViewController>(weakSelf.lock()))
                    self->linkButtonTapped();
            },
            TKControlEventTouchUpInside);
        view()->addSubview(_linkButton);
    }
}

void QSTitledPallowViewController::viewWillAppear(bool animated)
{
    QSViewController::viewWillAppear(animated);
    // There is no navigation controller when the page is shown outside one, and then there is no
    // bar to hide.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(shouldHideNavigationBar(), animated);
}

void QSTitledPallowViewController::viewDidLayoutSubviews()
{
    QSViewController::viewDidLayoutSubviews();
    const TKRect b = view()->bounds();
    const TKFloat width = b.size.width;
    const TKFloat inner = width - 2 * QSSideMargin;
    // Starts a tenth of the way down but at least at 60: a height of 800 gives 80, a height of 500
    // gives 60.
    TKFloat y = std::max<TKFloat>(60, b.size.height * 0.1);
    const TKSize header = _headerView->sizeThatFits({width, 1e6});
    _headerView->setFrame({{0, y}, header});
    y += header.height + 16;
    const TKSize body = _bodyLabel->sizeThatFits({inner, 1e6});
    _bodyLabel->setFrame({{QSSideMargin, y}, {inner, body.height}});
    y += body.height + 24;
    // Further views get the full width without side margins and follow each other without a gap,
    // so they have to bring their own spacing.
    for (const auto& further : _furtherViews) {
        const TKSize size = further->sizeThatFits({width, 1e6});
        further->setFrame({{0, y}, {width, size.height}});
        y += size.height;
    }
    // The buttons from the bottom up, the first at the top of the column.
    TKFloat bottom = b.size.height - 40;
    // At a height of 800 the column ends at 760. With two buttons the last starts at 710 and the
    // first at 648, as each step takes 50 plus a gap of 12.
    for (auto it = _buttons.rbegin(); it != _buttons.rend(); ++it) {
        (*it)->setFrame({{QSSideMargin, bottom - QSButtonHeight}, {inner, QSButtonHeight}});
        bottom -= QSButtonHeight + QSButtonGap;
    }
    // `bottom` now lies 12 above the first button, so the link sits over the column. In the
    // example it is 636, and a link 20 high starts at 616.
    if (_linkButton) {
        const TKSize link = _linkButton->sizeThatFits({inner, 44});
        _linkButton->setFrame({{(width - link.width) / 2, bottom - link.height}, link});
    }
}
