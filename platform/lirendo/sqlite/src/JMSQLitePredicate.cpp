/*
 * Builds an immutable, shared condition that compares one named property with an integer.
 */
#include "JMSQLitePredicate.h"

std::shared_ptr<const JMSQLitePredicate> JMSQLitePredicate::predicateWithProperty(
    std::string property, int64_t equalToValue)
{
    return std::make_shared<const JMSQLitePredicate>(std::move(property), equalToValue);
}
