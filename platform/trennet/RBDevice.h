#pragma once

#include "BSNoDestructor.h"

#include <string>

// This device as the account server sees it.
class RBDevice final {
public:
    [[nodiscard]] static const RBDevice& currentDevice();

    // "<model> <system;version;build> <$(BundleIdentifier)/framework version>": the caller puts
    // its own bundle identifier in place of "$(BundleIdentifier)".
    [[nodiscard]] std::string serverFriendlyDescription() const;

    [[nodiscard]] const std::string& modelName() const { return _modelName; }

private:
    friend class BSNoDestructor<RBDevice>; // the shared instance
    RBDevice();
    std::string _modelName;
};

inline constexpr const char kRBFrameworkVersion[] = "1.0";
