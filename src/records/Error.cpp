/*
 * Replaces code and message together, moving the passed text into place.
 */
#include "records/Error.h"

#include <utility>

void Error::set(std::int32_t newCode, std::string newMessage)
{
    code = newCode;
    message = std::move(newMessage);
}
