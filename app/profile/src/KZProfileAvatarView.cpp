/*
 * Draws a contact as a round avatar, either the picture or the initials. setContact works out both
 * in advance and asks for a redraw, and drawRect then picks the picture if there is one. Picture
 * data that yields no image therefore ends up as initials too.
 */
#include "KZProfileAvatarView.h"

#include "QSPersonNameComponents.h"
#include "TKAttributedString.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKGraphicsContext.h"
#include "TKImage.h"

#include <algorithm>

KZProfileAvatarView::KZProfileAvatarView()
{
    // The view draws only inside the circle, so the corners have to let the background through.
    setOpaque(false);
    setBackgroundColor(TKColor::clearColor());
}

std::vector<std::string> KZProfileAvatarView::descriptorForRequiredKeys()
{
    // These are the card fields setContact reads. Reading another one there means adding its key
    // here.
    return {PCContactGivenNameKey, PCContactFamilyNameKey, PCContactImageDataKey};
}

void KZProfileAvatarView::setContact(const std::optional<PCContact>& contact)
{
    _image = contact && !contact->imageData.empty() ? TKImage::imageWithPNGData(contact->imageData) : nullptr;
    _initials = contact ? QSLocalizedStringFromPersonNameComponents(
                    {contact->givenName, contact->familyName}, QSPersonNameComponentsFormatterStyleAbbreviated)
                        : std::string();
    // Only ASCII letters are raised. Bytes from 0x80 up are parts of longer UTF-8 characters, and
    // changing them one by one could break the text.
    std::transform(_initials.begin(), _initials.end(), _initials.begin(),
        [](unsigned char c) { return c < 0x80 ? char(std::toupper(c)) : char(c); });
    setNeedsDisplay();
}

void KZProfileAvatarView::drawRect(const TKRect&)
{
    auto* context = TKGraphicsGetCurrentContext();
    if (!context) return;
    const TKRect b = bounds();
    const TKFloat side = std::min(b.size.width, b.size.height);
    const TKRect circle{
        {b.origin.x + (b.size.width - side) / 2, b.origin.y + (b.size.height - side) / 2}, {side, side}};
    // The clip must not outlive this drawing, so the state is saved here and restored at the end.
    context->saveGState();
    context->beginPath();
    context->addEllipseInRect(circle);
    context->clip();
    if (_image) {
        // Fill the circle, cropping the longer side.
        const TKSize size = _image->size();
        // The larger ratio makes the picture cover the circle. For a 200 by 100 picture and a side
        // of 80, the ratios are 0.4 and 0.8, so it is drawn at 160 by 80 and 40 points are cut on
        // the left and right. The lower limit of 1 avoids dividing by zero.
        const TKFloat scale
            = std::max(side / std::max<TKFloat>(1, size.width), side / std::max<TKFloat>(1, size.height));
        const TKSize drawn{size.width * scale, size.height * scale};
        context->drawImage(
            _image, {{circle.origin.x + (side - drawn.width) / 2, circle.origin.y + (side - drawn.height) / 2}, drawn});
    } else {
        context->setFillColor(TKColor::colorWithRGBA(0.56, 0.58, 0.62, 1));
        context->fillRect(circle);
        TKAttributedString text(_initials,
            TKTextAttributes(TKFont::systemFontOfSize(side * 0.4, TKFontWeightMedium), TKColor::whiteColor()));
        TKParagraphStyle paragraph;
        paragraph.alignment = TKTextAlignmentCenter;
        text.setParagraphStyle(paragraph);
        const TKSize textSize = text.size();
        text.drawInRect({{circle.origin.x, circle.origin.y + (side - textSize.height) / 2}, {side, textSize.height}});
    }
    context->restoreGState();
}
