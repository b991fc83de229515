#include "Common/Volmark/ExecutableVersion.h"

#include <sstream>

#include "Common/Tuple/Tuple.h"
#include "Common/Tuple/TupleElementIterator.h"

const ExecutableVersion::SemVer ExecutableVersion::SemVer::ZERO{};

const ExecutableVersion ExecutableVersion::current(ExecutableVersion::SemVer(3, 7, 8432), "3.7, Build 8432", "Nimbrel",
                                                   "Nimbrel", "native-sdk");

ExecutableVersion::ExecutableVersion(SemVer version, std::string versionText, std::string productName,
                                     std::string productFullName, std::string buildTag)
    : m_semVer(version), m_versionText(std::move(versionText)), m_productName(std::move(productName)),
      m_productFullName(std::move(productFullName)), m_buildTag(std::move(buildTag))
{
}

bool ExecutableVersion::SemVer::operator>(const SemVer& other) const
{
    if (major != other.major)
        return major > other.major;
    if (minor != other.minor)
        return minor > other.minor;
    return patch > other.patch;
}

int ExecutableVersion::SemVer::SemanticCompare(const SemVer& other) const
{
    if (major == other.major && minor == other.minor)
        return 0;
    if (major > other.major || (major == other.major && minor > other.minor))
        return 1;
    return 2;
}

std::ostream& operator<<(std::ostream& os, const ExecutableVersion::SemVer& version)
{
    return os << static_cast<unsigned>(version.major) << '.' << static_cast<unsigned>(version.minor) << '.'
              << version.patch;
}

std::string to_string(const ExecutableVersion::SemVer& version)
{
    std::ostringstream os;
    os << version;
    return os.str();
}

ExecutableVersion::SemVer ExecutableVersionUtils::Deserialize(const ConstTuple& tuple)
{
    TupleElementIterator it(tuple);
    ExecutableVersion::SemVer version;
    version.major = static_cast<uint8_t>(it.Get().ScalarAsUint64());
    ++it;
    version.minor = static_cast<uint8_t>(it.Get().ScalarAsUint64());
    ++it;
    version.patch = static_cast<uint32_t>(it.Get().ScalarAsUint64());
    return version;
}

VersionInfo VersionInfo::Deserialize(const ConstTuple& tuple)
{
    TupleElementIterator it(tuple);
    const ExecutableVersion::SemVer version = ExecutableVersionUtils::Deserialize(it.Get().AsTuple());
    ++it;
    const auto keyStack = static_cast<KeyStackVersion>(it.Get().ScalarAsUint64());
    return VersionInfo(keyStack, version);
}
