#pragma once

#include "BSLog.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A log sink for tests: installed for its lifetime, keeps every entry whatever the threshold.
//   BSLogCapture capture;
//   ... code under test ...
//   EXPECT_TRUE(capture.contains("Opened <private>"));
class BSLogCapture final {
public:
    BSLogCapture();
    ~BSLogCapture();
    BSLogCapture(const BSLogCapture&) = delete;
    BSLogCapture& operator=(const BSLogCapture&) = delete;

    [[nodiscard]] std::vector<BSLogEntry> entries() const;
    // Rendered messages only, in order.
    [[nodiscard]] std::vector<std::string> messages() const;
    // Whether some message contains text.
    [[nodiscard]] bool contains(std::string_view text) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> _sink;
};
