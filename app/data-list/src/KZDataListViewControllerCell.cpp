#include "KZDataListViewControllerCell.h"

#include "TKColor.h"
#include "TKLayoutConstraint.h"

KZDataListViewControllerCell::KZDataListViewControllerCell(TKTableViewCellStyle style, const std::string& reuseIdentifier)
    : TKTableViewCell(style, reuseIdentifier)
{
    setupConstraints();
    setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
}

void KZDataListViewControllerCell::setupConstraints()
{
    const auto& content = contentView();
    const auto& image = imageView();
    const auto& text = textLabel();
    const auto& detail = detailTextLabel();
    image->setTranslatesAutoresizingMaskIntoConstraints(false);
    text->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<TKLayoutConstraintRef> constraints{
        image->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
        image->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 16),
        text->leadingAnchor().constraintEqualToAnchor(image->trailingAnchor(), 16),
        text->trailingAnchor().constraintLessThanOrEqualToAnchor(content->trailingAnchor(), -16),
        text->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -6),
    };
    image->setContentCompressionResistancePriority(1000, TKLayoutConstraintAxisHorizontal);
    text->setLineBreakMode(TKLineBreakByWordWrapping);
    text->setNumberOfLines(0);
    if (detail) {
        detail->setTranslatesAutoresizingMaskIntoConstraints(false);
        detail->setTextColor(TKColor::lightGrayColor());
        constraints.push_back(detail->leadingAnchor().constraintEqualToAnchor(image->trailingAnchor(), 16));
        constraints.push_back(detail->trailingAnchor().constraintLessThanOrEqualToAnchor(content->trailingAnchor(), -16));
        constraints.push_back(detail->topAnchor().constraintEqualToAnchor(content->topAnchor(), 9));
        constraints.push_back(text->topAnchor().constraintGreaterThanOrEqualToAnchor(detail->bottomAnchor(), 1));
    }
    TKLayoutConstraint::activateConstraints(constraints);
}
