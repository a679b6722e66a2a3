#pragma once

#include "TKTableViewCell.h"

#include <memory>
#include <string>

class QSSwitchTableViewCell;
class TKImage;
class TKSwitch;

class QSSwitchTableViewCellDelegate {
public:
    virtual ~QSSwitchTableViewCellDelegate() = default;
    // The person flipped the switch to value.
    virtual void switchCellValueChanged(QSSwitchTableViewCell& cell, bool value) = 0;
};

// A row with a text, an optional icon and a switch as its accessory.
class QSSwitchTableViewCell : public TKTableViewCell {
public:
    explicit QSSwitchTableViewCell(
        TKTableViewCellStyle style = TKTableViewCellStyleDefault, std::string reuseIdentifier = {});

    void setDelegate(const std::shared_ptr<QSSwitchTableViewCellDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] std::shared_ptr<QSSwitchTableViewCellDelegate> delegate() const { return _delegate.lock(); }
    void setDisplayText(const std::string& text);
    [[nodiscard]] std::string displayText() const;
    void setIconImage(const std::shared_ptr<TKImage>& image);
    [[nodiscard]] bool isOn() const;
    // Sets the switch without telling the delegate.
    void setOn(bool on, bool animated = false);
    [[nodiscard]] const std::shared_ptr<TKSwitch>& switchControl();
    // Content fades (0.6) and stops taking touches while the table edits other rows.
    void setContentAlpha(double alpha);

private:
    void _switchChanged();

    std::weak_ptr<QSSwitchTableViewCellDelegate> _delegate;
    std::shared_ptr<TKSwitch> _switch;
};
