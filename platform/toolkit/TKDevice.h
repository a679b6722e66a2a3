#pragma once

#include "TKInterfaceOrientation.h"

#include <cstdint>
#include <memory>
#include <string>

enum TKUserInterfaceIdiom : int64_t {
    TKUserInterfaceIdiomUnspecified = -1,
    TKUserInterfaceIdiomPhone = 0,
    TKUserInterfaceIdiomPad = 1,
};

// The device: always a phone here; its orientation is the one it was turned to last.
class TKDevice final {
public:
    [[nodiscard]] static std::shared_ptr<TKDevice> currentDevice();

    [[nodiscard]] TKInterfaceOrientation orientation() const;
    [[nodiscard]] TKUserInterfaceIdiom userInterfaceIdiom() const { return TKUserInterfaceIdiomPhone; }
    [[nodiscard]] std::string name() const { return "Zovida Phone"; }
    [[nodiscard]] std::string model() const { return "Phone"; }
    [[nodiscard]] std::string systemName() const { return "Zovida OS"; }
    [[nodiscard]] std::string systemVersion() const { return "1.0"; }
};
