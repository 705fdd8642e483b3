/*
 * Turns bytes into two hex digits each, high nibble first, and back again. The empty string
 * travels as "-", so hex never returns an empty field.
 */
#include "hex_text.h"

#include "failure.h"

std::string hex(std::string_view bytes) {
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte); // the byte, not a signed number
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(std::string_view text) {
    if (text == "-")
        return {};
    if (text.size() % 2 != 0)
        fail("odd hex length");
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        fail(std::string("bad hex digit ") + c);
    };
    std::string out;
    // The length is even here, so text[i + 1] is in range. "e4" gives 14 * 16 + 4 = 228, the byte
    // 0xE4.
    for (size_t i = 0; i < text.size(); i += 2)
        out += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    return out;
}
