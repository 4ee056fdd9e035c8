#pragma once

// Readable parameterized cases: test ids made from the case's own name, and a
// PrintTo that prints that name where the test runner would otherwise dump the
// case's bytes ("GetParam() = 24-byte object <C2-EF ...>").

#include <cctype>
#include <string>
#include <string_view>

namespace orvane::test {

// "5 kHz above the raster" -> "5_kHz_above_the_raster": only letters, digits
// and underscores may stand in a test id.
inline std::string testIdFrom(std::string_view text)
{
    std::string id;
    for (const char ch : text)
        id += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return id.empty() ? std::string("_") : id;
}

} // namespace orvane::test
