/*
 * Declares three table cells that show registration state: an offer with buttons, a dated row with
 * an edit button, and a confirmation. The owner fills a cell through its setters, and taps on the
 * first two go out through a delegate interface. Those two cells hold their delegate weakly, so
 * something else must own it for as long as taps matter. The confirmation cell has no delegate and
 * reports nothing.
 */
#pragma once

#include "BSDate.h"
#include "TKTableViewCell.h"

#include <memory>
#include <optional>
#include <string>

class QSIDIntroductionCell;
class QSIDUpdatedAndEditCell;
class TKButton;
class TKImage;
class TKImageView;
class TKLabel;

class QSIDIntroductionCellDelegate {
public:
    virtual ~QSIDIntroductionCellDelegate() = default;
    virtual void introductionCellDidTapActionButton(QSIDIntroductionCell& cell) = 0;
    // Has an empty default, unlike the action tap, because the link is optional: a delegate whose
    // cells show no link need not override it.
    virtual void introductionCellDidTapLinkButton(QSIDIntroductionCell&) { }
};

class QSIDUpdatedAndEditCellDelegate {
public:
    virtual ~QSIDUpdatedAndEditCellDelegate() = default;
    virtual void updatedAndEditCellDidTapEditButton(QSIDUpdatedAndEditCell& cell) = 0;
};

// An offer: a logo above a title and a body, an optional link and an action button. Cell type
// 0 offers the Medical ID, 1 organ-donor registration.
class QSIDIntroductionCell : public TKTableViewCell {
public:
    explicit QSIDIntroductionCell(std::string reuseIdentifier = "IntroductionCell");
    // Only stores the number. It changes no text or logo, so those still have to be set
    // separately. A delegate serving both offers can read it back from the cell it is handed.
    void setCellType(int64_t cellType) { _cellType = cellType; }
    [[nodiscard]] int64_t cellType() const { return _cellType; }
    void setLogo(const std::shared_ptr<TKImage>& logo);
    void setTitle(const std::string& title);
    void setBody(const std::string& body);
    void setLinkTitle(const std::string& title);
    void setActionTitle(const std::string& title);
    // The cell takes no ownership; passing null clears the delegate.
    void setDelegate(const std::shared_ptr<QSIDIntroductionCellDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] const std::shared_ptr<TKButton>& actionButton() const { return _actionButton; }
    [[nodiscard]] const std::shared_ptr<TKButton>& linkButton() const { return _linkButton; }
    void layoutSubviews() override;
    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;

private:
    void _build();
    // Const so that the const `sizeThatFits` can call it. The subviews can still be moved from
    // here, since constness does not reach through the shared pointers.
    [[nodiscard]] TKFloat _layout(TKFloat width, bool apply) const;

    int64_t _cellType = 0;
    std::weak_ptr<QSIDIntroductionCellDelegate> _delegate;
    std::shared_ptr<TKImageView> _logoView;
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _bodyLabel;
    std::shared_ptr<TKButton> _linkButton;
    std::shared_ptr<TKButton> _actionButton;
};

// The date the registration was made or last updated, with an edit button.
class QSIDUpdatedAndEditCell : public TKTableViewCell {
public:
    explicit QSIDUpdatedAndEditCell(std::string reuseIdentifier = "OrganDonationSavedDate");
    void setDate(const std::optional<BSDate>& date);
    void setTitle(const std::string& title);
    void setEditButtonEnabled(bool enabled);
    // No field mirrors this state, so there is no second copy to keep in step with the button.
    [[nodiscard]] bool isEditButtonEnabled() const;
    [[nodiscard]] std::string dateText() const;
    [[nodiscard]] const std::string& title() const { return _title; }
    void setDelegate(const std::shared_ptr<QSIDUpdatedAndEditCellDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] const std::shared_ptr<TKButton>& editButton() const { return _editButton; }
    void layoutSubviews() override;

private:
    void _build();
    void _update();

    std::string _title;
    // Empty means that no date is set, which is distinct from any real date.
    std::optional<BSDate> _date;
    std::weak_ptr<QSIDUpdatedAndEditCellDelegate> _delegate;
    std::shared_ptr<TKButton> _editButton;
};

// The registry's confirmation: its logo beside a title and a body.
class QSIDRegisteredReviewCell : public TKTableViewCell {
public:
    explicit QSIDRegisteredReviewCell(std::string reuseIdentifier = "OrganDonationReview");
    void setTitle(const std::string& title);
    void setBody(const std::string& body);
    void setLogo(const std::shared_ptr<TKImage>& logo);
};
