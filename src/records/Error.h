#pragma once

#include <cstdint>
#include <string>

// Result of every web operation, of the callback behind it and of every
// request parser. The code doubles as the HTTP status of the reply.
class Error {
public:
    Error() = default;
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    virtual ~Error() = default;

    void set(std::int32_t newCode, std::string newMessage);

    std::int32_t code = 200;
    std::string message;
};
