#include "Common/Volmark/VolmarkVersion.h"

#include <string>

#include "Common/Volmark/ExecutableVersion.h"

namespace
{
constexpr VolmarkVersion kUnreleasedVersions[] = {5};

std::string KeyStackMessage(const std::string& message)
{
    std::string text = "Incompatible keystack version";
    if (!message.empty())
        text += ". " + message;
    return text;
}

// Decimal digits with an optional leading "+", fitting 16 bits. A leading "-" is refused: a format number
// is unsigned, and wrapping "-65526" round to 10 would accept text nobody meant as a format.
bool TryParseUint16(const std::string& text, VolmarkVersion& out)
{
    size_t pos = 0;
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    if (pos == text.size())
        return false;
    uint32_t value = 0;
    for (; pos < text.size(); ++pos)
    {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 0xFFFF)
            return false;
    }
    out = static_cast<VolmarkVersion>(value);
    return true;
}
} // namespace

KeyStackVersionException::KeyStackVersionException(const std::string& message)
    : std::runtime_error(KeyStackMessage(message))
{
}

KeyStackVersion MakeKeyStackVersion(VolmarkVersion version)
{
    if (version == VolmarkVersionUnknown)
        return KeyStackVersionUnknown;
    if (version < VolmarkV4)
        return KeyStackV1;
    if (version < VolmarkV7)
        return KeyStackV2;
    if (version <= VolmarkVersionMax)
        return KeyStackV3;
    VELOR_THROW(VolmarkVersionException("Unable to construct keystack from volmark version"), std::to_string(version),
                std::to_string(VolmarkVersionMax));
}

bool IsVolmarkVersionValid(VolmarkVersion version)
{
    if (version < VolmarkV3 || version > VolmarkVersionMax)
        return false;
    if (ExecutableVersion::current.IsTestBuild())
        return true;
    for (VolmarkVersion unreleased : kUnreleasedVersions)
        if (version == unreleased)
            return false;
    return true;
}

VolmarkVersion ParseVolmarkVersion(const std::string& text)
{
    VolmarkVersion version = 0;
    if (!TryParseUint16(text, version) || !IsVolmarkVersionValid(version))
        VELOR_THROW(InvalidArgumentException("Invalid version: " + text));
    return version;
}

VolmarkVersion GetVolmarkVersion(const std::map<std::string, std::string>& settings)
{
    const auto it = settings.find("volmarkVersion");
    if (it == settings.end())
        return VolmarkVersionCurrent;
    VolmarkVersion version = 0;
    if (!TryParseUint16(it->second, version))
        VELOR_THROW(InvalidArgumentException("Invalid argument \"volmarkVersion\"!"), it->second);
    return version;
}

std::string ExtractBaseFsName(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractDomainName(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}
