#pragma once

#include "records/Error.h"

#include <cstdint>
#include <string>

// An Error with the given code and message, in one expression.
inline Error errorOf(std::int32_t code, std::string message)
{
    Error rc;
    rc.set(code, std::move(message));
    return rc;
}
