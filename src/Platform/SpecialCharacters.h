// The ASCII characters a portable file name must not contain: the control
// characters 0-31 and \ / : * " < > ? |. DEL and bytes from 128 up are allowed.
#pragma once

#include <array>
#include <string_view>

class SpecialCharacters
{
public:
    // The process-wide table, built once at first use.
    static const SpecialCharacters& Instance();

    // True when any byte below 128 of `text` is special.
    bool Match(std::string_view text) const;

private:
    SpecialCharacters();
    std::array<bool, 128> m_flags{};
};
