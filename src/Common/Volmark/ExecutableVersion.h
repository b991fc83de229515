#pragma once
// The program's own version, and the version information a server reports.

#include <cstdint>
#include <ostream>
#include <string>

#include "Common/Volmark/VolmarkVersion.h"

class ConstTuple;

class ExecutableVersion
{
public:
    struct SemVer
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        uint32_t patch = 0;

        constexpr SemVer() = default;
        constexpr SemVer(uint8_t major_, uint8_t minor_, uint32_t patch_) : major(major_), minor(minor_), patch(patch_)
        {
        }

        bool operator==(const SemVer& other) const
        {
            return major == other.major && minor == other.minor && patch == other.patch;
        }
        bool operator!=(const SemVer& other) const { return !(*this == other); }
        bool operator>(const SemVer& other) const;
        bool operator>=(const SemVer& other) const { return *this == other || *this > other; }

        // Major and minor only: 0 when equal, 1 when this version is newer, 2 when it is older.
        int SemanticCompare(const SemVer& other) const;

        static const SemVer ZERO;
    };

    ExecutableVersion(SemVer version, std::string versionText, std::string productName, std::string productFullName,
                      std::string buildTag);

    const SemVer& GetSemVer() const { return m_semVer; }
    const std::string& GetVersionText() const { return m_versionText; }
    const std::string& GetProductName() const { return m_productName; }
    const std::string& GetProductFullName() const { return m_productFullName; }
    const std::string& GetBuildTag() const { return m_buildTag; }

    // Patch numbers 65000 and 65535 mark test builds.
    bool IsTestBuild() const { return m_semVer.patch == 65000 || m_semVer.patch == 65535; }

    // This build: 3.7.8432, "3.7, Build 8432".
    static const ExecutableVersion current;

private:
    SemVer m_semVer;
    std::string m_versionText;
    std::string m_productName;
    std::string m_productFullName;
    std::string m_buildTag;
};

std::ostream& operator<<(std::ostream& os, const ExecutableVersion::SemVer& version);
std::string to_string(const ExecutableVersion::SemVer& version);

// The key-stack version and program version of a server.
struct VersionInfo
{
    KeyStackVersion keyStackVersion = KeyStackVersionUnknown;
    ExecutableVersion::SemVer version;

    VersionInfo() = default;
    VersionInfo(KeyStackVersion keyStack, ExecutableVersion::SemVer semVer) : keyStackVersion(keyStack), version(semVer)
    {
    }
    bool operator==(const VersionInfo& other) const
    {
        return keyStackVersion == other.keyStackVersion && version == other.version;
    }

    // Element 0: a sub-tuple holding the SemVer; element 1: a number whose low 16 bits are the key stack.
    static VersionInfo Deserialize(const ConstTuple& tuple);
};

namespace ExecutableVersionUtils
{
// Element 0: major (low 8 bits), element 1: minor (low 8 bits), element 2: patch (low 32 bits).
ExecutableVersion::SemVer Deserialize(const ConstTuple& tuple);
} // namespace ExecutableVersionUtils
