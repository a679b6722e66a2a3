#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A condition on one property of an entity: the property equals a value. The value is bound
// as a statement parameter and the property must be one the entity knows, so a predicate
// cannot change what a query's SQL does.
class JMSQLitePredicate final {
public:
    [[nodiscard]] static std::shared_ptr<const JMSQLitePredicate> predicateWithProperty(
        std::string property, int64_t equalToValue);

    JMSQLitePredicate(std::string property, int64_t value)
        : _property(std::move(property))
        , _value(value)
    {
    }

    [[nodiscard]] const std::string& property() const { return _property; }
    [[nodiscard]] int64_t value() const { return _value; }

private:
    std::string _property;
    int64_t _value;
};
