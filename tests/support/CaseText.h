#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kel::test {

// A text of a parameterized case as it reads in a test name: quoted, every
// byte outside printable ASCII as \xNN. Test discovery reads the names line
// by line, so a raw newline (or GoogleTest's extra "As Text" line for UTF-8)
// would split a name in two.
inline std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

} // namespace kel::test
