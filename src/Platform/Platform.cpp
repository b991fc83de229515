#include "Platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>

#include <Poco/Environment.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Path.h>

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/Exception.h"
#include "Platform/DefaultLogger.h"
#include "Platform/FileNameValidator.h"
#include "Platform/OsVersion.h"
#include "Platform/SystemException.h"
#include "Platform/VelorPortFinderLinux.h"

namespace
{

// Volmark names are "<base>.<domain>"; without a dot both parts are the whole name.
std::string BaseName(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string DomainName(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string ReadFirstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    return boost::algorithm::trim_copy(line);
}

} // namespace

// ---- PlatformBase ------------------------------------------------------------------------------

std::string PlatformBase::GetDefaultMountPointSystemPath(PlatformType type, const std::string& volmarkName)
{
    boost::filesystem::path path;
    if (type == 0)
        path = "C:\\Volumes";
    else if (type == 1 || type == 3)
        path = "/Volumes";
    else if (type == 2 || type == 4)
        path = "/media";
    path /= DomainName(volmarkName);
    path /= BaseName(volmarkName);
    return RemoveTrailingSeparators(path.string());
}

std::string PlatformBase::GetDefaultMountPointUserHome(const std::string& name)
{
    boost::filesystem::path path(Poco::Path::home());
    path /= "Velor";
    path /= name;
    return RemoveTrailingSeparators(path.string());
}

std::string PlatformBase::RemoveTrailingSeparators(const std::string& path)
{
    const auto last = path.find_last_not_of("/\\");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string PlatformBase::NormalizePath(const std::string& path)
{
    if (path.empty())
        return path;
    const std::string trimmed = RemoveTrailingSeparators(path);
    if (trimmed.empty())
        return trimmed;
    return ToAbsoluteCanonicalPath(trimmed).string();
}

boost::filesystem::path PlatformBase::ToAbsoluteCanonicalPath(const boost::filesystem::path& path)
{
    if (!path.has_relative_path())
        return path;
    boost::system::error_code ec;
    const auto current = boost::filesystem::current_path(ec);
    if (ec)
        return boost::filesystem::absolute(path);
    const auto absolute = boost::filesystem::absolute(path, current);
    auto canonical = boost::filesystem::weakly_canonical(absolute, ec);
    if (ec)
        return absolute;
    return canonical;
}

bool PlatformBase::IsCompatibleFilename(const std::string& path)
{
    return FileNameValidator::IsCompatibleFilename(path);
}

std::vector<std::string> PlatformBase::GetAllIpAddresses()
{
    std::vector<std::string> result;
    for (const auto& interface : Poco::Net::NetworkInterface::list(true, true))
    {
        for (const auto& entry : interface.addressList())
        {
            const auto& address = entry.get<Poco::Net::NetworkInterface::IP_ADDRESS>();
            if (!address.isLoopback() && address.family() == Poco::Net::IPAddress::IPv4)
                result.push_back(address.toString());
        }
    }
    return result;
}

std::string PlatformBase::HypervisorVendorIdToString(int ebx, int ecx, int edx)
{
    std::string id(12, '\0');
    std::memcpy(id.data(), &ebx, 4);
    std::memcpy(id.data() + 4, &ecx, 4);
    std::memcpy(id.data() + 8, &edx, 4);
    return id;
}

// ---- PlatformUnix ------------------------------------------------------------------------------

std::string PlatformUnix::GetHypervisorName()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !IsHypervisorBitSet(static_cast<int>(ecx)))
        return {};
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    return HypervisorVendorIdToString(static_cast<int>(ebx), static_cast<int>(ecx), static_cast<int>(edx));
#else
    return {};
#endif
}

void PlatformUnix::SetEnv(const std::string& name, const std::string& value)
{
    Poco::Environment::set(name, value);
}

void PlatformUnix::RequestProcessTermination()
{
    if (::kill(::getpid(), SIGTERM) != 0)
        VELOR_THROW(SystemException(errno));
}

// ---- Platform ----------------------------------------------------------------------------------

std::string Platform::GetOSName()
{
    return "Linux";
}

std::string Platform::GetOSVersion()
{
    struct utsname info
    {
    };
    if (::uname(&info) != 0)
    {
        const int error = errno;
        LOG_WARNING(PlatformDetail::DefaultLogger(), "Failed to detect macOS version: ", std::strerror(error),
                    " , exit code:[", error, "]");
        return OsVersion::UNKNOWN;
    }
    return OsVersion::ParseVersion(OsVersion::CutRelease(info.release));
}

bool Platform::IsOSXVersionBefore(unsigned major)
{
    return OsVersion::IsVersionBefore(GetOSVersion(), major);
}

std::optional<uint32_t> Platform::GetMaxAttrSize()
{
    return OsVersion::MaxAttrSizeFor(GetOSVersion());
}

std::string Platform::GetMachineId()
{
    for (const char* source : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
    {
        const std::string id = ReadFirstLine(source);
        if (id.size() != 32 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        std::string uuid;
        for (size_t i = 0; i < id.size(); ++i)
        {
            if (i == 8 || i == 12 || i == 16 || i == 20)
                uuid += '-';
            uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
        }
        return uuid;
    }
    return {};
}

bool Platform::IsProcessTranslated()
{
    return false;
}

std::string Platform::GetDefaultMountPointGenericVolume(const std::string& name)
{
    return "/media/" + name;
}

bool Platform::IsSamePath(const std::string& a, const std::string& b)
{
    return RemoveTrailingSeparators(a) == RemoveTrailingSeparators(b);
}

bool Platform::ShouldUsePerNodeLocking(const boost::filesystem::path& path)
{
    return ToLower(path.extension().string()) == std::string(".") + MAC_LOCKABLE_EXTENSION;
}

void Platform::FilterLockingExtensions(std::vector<std::string>& extensions)
{
    bool present = false;
    for (const auto& extension : extensions)
        present = present || extension == MAC_LOCKABLE_EXTENSION;
    extensions.clear();
    if (present)
        extensions.emplace_back(MAC_LOCKABLE_EXTENSION);
}

std::vector<uint16_t> Platform::FindVelorPorts()
{
    return VelorPortFinderLinux::FindPorts();
}

int GetDiskFullErrorCode()
{
    // LMDB on Linux hands the operating system's error back unchanged: a full disk is ENOSPC, positive.
    return ENOSPC;
}
