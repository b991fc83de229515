#pragma once
// Bytes written as hex pairs ("08 01 12 17", blanks optional) and back: the goldens of wire formats.

#include <cctype>
#include <stdexcept>
#include <string>

inline std::string HexBytes(const std::string& hex)
{
    std::string bytes;
    int high = -1;
    for (char c : hex)
    {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (v < 0 || v > 15)
            throw std::invalid_argument("not a hex digit");
        if (high < 0)
            high = v;
        else
        {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

inline std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes)
    {
        if (!hex.empty())
            hex.push_back(' ');
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}
