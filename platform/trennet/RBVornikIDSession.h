#pragma once

#include <string>
#include <utility>

// The framework's context for one HTTP session of a client: who is talking (its identifier).
class RBVornikIDSession final {
public:
    explicit RBVornikIDSession(std::string identifier)
        : _identifier(std::move(identifier))
    {
    }
    [[nodiscard]] const std::string& identifier() const { return _identifier; }

private:
    std::string _identifier;
};
