#pragma once

#include "QSViewController.h"

#include <cstdint>
#include <memory>

class TKLabel;

// One centred message about a source: 1 its app is not installed, 2 the watch is paired, 3 the
// watch is not paired, 4 this device; any other style shows nothing.
class KZSourceMessageViewController : public QSViewController {
public:
    explicit KZSourceMessageViewController(int64_t style);
    void viewDidLoad() override;
    [[nodiscard]] int64_t style() const { return _style; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& messageLabel() const { return _messageLabel; }
    [[nodiscard]] static std::string messageForStyle(int64_t style);

private:
    int64_t _style;
    std::shared_ptr<TKLabel> _messageLabel;
};
