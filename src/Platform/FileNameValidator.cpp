#include "Platform/FileNameValidator.h"

#include <boost/filesystem/path.hpp>

#include "Common/Encoding/Utf8.h"
#include "Platform/SpecialCharacters.h"

bool FileNameValidator::IsCompatibleFilename(const std::string& path)
{
    return IsWindowsCompatibleFilename(boost::filesystem::path(path).filename().string());
}

bool FileNameValidator::IsWindowsCompatibleFilename(const std::string& name)
{
    if (name.empty())
        return true;
    if (name.back() == ' ' || name.back() == '.')
        return false;
    if (SpecialCharacters::Instance().Match(name))
        return false;
    return !IsWindowsReservedFilename(name);
}

bool FileNameValidator::IsWindowsReservedFilename(const std::string& name)
{
    const std::string stem = ToLower(boost::filesystem::path(name).stem().string());
    const std::string head = stem.substr(0, 3);
    const bool comOrLpt = head == "com" || head == "lpt";
    switch (stem.size())
    {
    case 3:
        return stem == "con" || stem == "prn" || stem == "aux" || stem == "nul";
    case 4:
        return comOrLpt && stem[3] >= '0' && stem[3] <= '9';
    case 5:
    {
        // U+00B9, U+00B2, U+00B3 in UTF-8.
        const std::string tail = stem.substr(3);
        return comOrLpt && (tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3");
    }
    default:
        return false;
    }
}
