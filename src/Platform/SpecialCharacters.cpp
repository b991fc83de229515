#include "Platform/SpecialCharacters.h"

const SpecialCharacters& SpecialCharacters::Instance()
{
    static const SpecialCharacters instance;
    return instance;
}

SpecialCharacters::SpecialCharacters()
{
    for (int c = 0; c < 32; ++c)
        m_flags[c] = true;
    for (char c : std::string_view("\\/:*\"<>?|"))
        m_flags[static_cast<unsigned char>(c)] = true;
}

bool SpecialCharacters::Match(std::string_view text) const
{
    for (char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 128 && m_flags[byte])
            return true;
    }
    return false;
}
