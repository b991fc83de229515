#include "Platform/OsVersion.h"

#include <cctype>
#include <regex>

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include "Platform/DefaultLogger.h"

namespace OsVersion
{

std::string CutRelease(const std::string& release)
{
    const std::string trimmed = boost::algorithm::trim_copy(release);
    size_t end = 0;
    int dots = 0;
    while (end < trimmed.size())
    {
        const char c = trimmed[end];
        if (c == '.')
        {
            // A third dot or a dot not followed by a digit ends the version.
            if (dots == 2 || end + 1 >= trimmed.size() || !std::isdigit(static_cast<unsigned char>(trimmed[end + 1])))
                break;
            ++dots;
        }
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        ++end;
    }
    if (end == 0)
        return trimmed;
    return trimmed.substr(0, end);
}

std::string ParseVersion(const std::string& output)
{
    static const std::regex pattern(R"(^\d+\.\d+(\.\d+)?$)");
    const std::string trimmed = boost::algorithm::trim_copy(output);
    if (std::regex_match(trimmed, pattern))
        return trimmed;
    LOG_WARNING(PlatformDetail::DefaultLogger(), "Failed to parse macOS version: ", output);
    return UNKNOWN;
}

bool IsVersionBefore(const std::string& version, unsigned major)
{
    const std::string head = version.substr(0, version.find('.'));
    try
    {
        return boost::lexical_cast<uint64_t>(head) < major;
    }
    catch (const boost::bad_lexical_cast&)
    {
        LOG_DEBUG(PlatformDetail::DefaultLogger(), "Failed to do a lexical cast on the OSX version: ", version);
        return true;
    }
}

std::optional<uint32_t> MaxAttrSizeFor(const std::string& version)
{
    if (!IsVersionBefore(version, 15))
        return std::nullopt;
    if (!IsVersionBefore(version, 14))
        return 4u * 1024 * 1024;
    return 512u * 1024;
}

} // namespace OsVersion
