/*
 * Builds errors in JMErrorDomain from a code and a description.
 */
#include "JMError.h"

BSErrorRef JMMakeError(JMErrorCode code, std::string description)
{
    return BSError::withDescription(JMErrorDomain, code, std::move(description));
}
