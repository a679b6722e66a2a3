/*
 * Builds a table row with a centred line of text, play icon and spinner, and switches between icon
 * and spinner by a numeric state. The constructor creates all views and ends in the idle state;
 * after that the owner drives the row through setState alone. The row does not start or track any
 * loading itself.
 */
#include "KZRireriZataVideoTableViewCell.h"

#include "KZBrowserImages.h"
#include "QSUIFunctions.h"
#include "TKActivityIndicatorView.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKLayoutConstraint.h"
#include "TKStackView.h"

KZRireriZataVideoTableViewCell::KZRireriZataVideoTableViewCell(const std::string& text)
    : TKTableViewCell(TKTableViewCellStyleDefault, "VideoCellReuseIdentifier")
    , _text(text)
{
    _label = std::make_shared<TKLabel>();
    _label->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleSubheadline));
    _label->setTextAlignment(TKTextAlignmentNatural);
    _label->setTextColor(QSHealthKeyColor());
    _label->setText(text);

    auto image = KZBrowserImageNamed("small_play_button");
    // The template mode makes the image take the tint colour set below. If the named image is not
    // found, the view gets no image, but its border is still set.
    _playIcon = std::make_shared<TKImageView>(
        image ? image->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate) : nullptr);
    _playIcon->setTintColor(QSHealthKeyColor());
    _playIcon->setContentMode(TKViewContentModeCenter);
    _playIcon->setTranslatesAutoresizingMaskIntoConstraints(false);
    _playIcon->widthAnchor().constraintEqualToConstant(19)->setActive(true);
    _playIcon->heightAnchor().constraintEqualToConstant(19)->setActive(true);
    // Half of the fixed 19-point side, which turns the square border into a circle.
    _playIcon->layer().setCornerRadius(9.5);
    _playIcon->layer().setBorderColor(QSHealthKeyColor());
    _playIcon->layer().setBorderWidth(2 * QSUIOnePixel());

    _activityIndicator = std::make_shared<TKActivityIndicatorView>(TKActivityIndicatorViewStyleGray);
    _activityIndicator->setHidesWhenStopped(true);

    _stackView
        = std::make_shared<TKStackView>(std::vector<std::shared_ptr<TKView>>{_label, _playIcon, _activityIndicator});
    _stackView->setAxis(TKLayoutConstraintAxisHorizontal);
    _stackView->setAlignment(TKStackViewAlignmentCenter);
    _stackView->setSpacing(18);
    _stackView->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto content = contentView();
    content->addSubview(_stackView);
    _stackView->centerXAnchor().constraintEqualToAnchor(content->centerXAnchor())->setActive(true);
    _stackView->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor())->setActive(true);
    // Needs the spinner and the icon to exist already, so it comes last.
    setState(0);
}

// State 1 shows the spinner and state 0 the icon; any other value is stored but leaves both views
// as they were. Stopping the spinner also hides it, because setHidesWhenStopped is on.
void KZRireriZataVideoTableViewCell::setState(int64_t state)
{
    _state = state;
    if (state == 1) {
        _activityIndicator->startAnimating();
        _playIcon->setHidden(true);
    } else if (state == 0) {
        _activityIndicator->stopAnimating();
        _playIcon->setHidden(false);
    }
}
