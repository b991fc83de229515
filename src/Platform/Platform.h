// The platform layer: every answer that depends on the operating system.
//
// Three classes of static functions, each adding to the one before:
//   PlatformBase  rules shared by all platforms (paths, mount points, IP addresses, hypervisor bits)
//   PlatformUnix  rules for Unix systems (hypervisor, environment, process termination signal)
//   Platform      rules of the running platform (this build: Linux)
// All functions may be called from any thread; none keeps state.
//
// Linux stand-ins for the platform services:
//   OS version       the kernel release (uname), cut to major.minor[.patch]
//   machine id       /etc/machine-id (or /var/lib/dbus/machine-id) in UUID form
//   translated       never (no binary translation layer is reported)
//   mount root       /media
//   path comparison  case-sensitive, as the Linux file systems compare names
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class PlatformBase
{
public:
    // Selects the system-wide mount root: 0 "C:\Volumes", 1 and 3 "/Volumes",
    // 2 and 4 "/media", above 4 none.
    using PlatformType = uint8_t;

    // Root for the type, then the volmark's domain, then its base name.
    static std::string GetDefaultMountPointSystemPath(PlatformType type, const std::string& volmarkName);
    // The user's home, then "Velor", then `name`. Nothing is created.
    static std::string GetDefaultMountPointUserHome(const std::string& name);

    // The path without trailing "/" and "\" characters ("/" gives "").
    static std::string RemoveTrailingSeparators(const std::string& path);
    // Trailing separators removed, then ToAbsoluteCanonicalPath ("" stays "").
    static std::string NormalizePath(const std::string& path);
    static boost::filesystem::path ToAbsoluteCanonicalPath(const boost::filesystem::path& path);

    static bool IsCompatibleFilename(const std::string& path);

    // IPv4 addresses of the interfaces that are up, loopback excluded, in
    // interface then address order.
    static std::vector<std::string> GetAllIpAddresses();

    static bool IsHypervisorBitSet(int ecx) { return ecx < 0; }
    static std::string HypervisorVendorIdToString(int ebx, int ecx, int edx);

    static void DisableFSCompressionRecursive(const std::string&) {}
};

class PlatformUnix : public PlatformBase
{
public:
    // The 12-character hypervisor vendor id (kept whole, zero bytes included),
    // or "" when no hypervisor is reported or the processor is not x86-64.
    static std::string GetHypervisorName();
    static void SetEnv(const std::string& name, const std::string& value);
    // Sends SIGTERM to the own process; throws SystemException on failure.
    // Only a termination handler installed by a stand-alone program calls it:
    // the library never signals a host process on its own.
    static void RequestProcessTermination();
};

class Platform : public PlatformUnix
{
public:
    // The one extension (without dot) whose files need per-node locking.
    static constexpr const char* MAC_LOCKABLE_EXTENSION = "indd";

    static std::string GetOSName();
    // Never throws: failures log a warning and give "unknown". Not cached.
    static std::string GetOSVersion();
    static bool IsOSXVersionBefore(unsigned major);
    static std::optional<uint32_t> GetMaxAttrSize();
    // The machine's UUID text (upper-case 8-4-4-4-12), or "" when unavailable.
    static std::string GetMachineId();
    static bool IsProcessTranslated();
    static std::string GetDefaultMountPointGenericVolume(const std::string& name);
    // Equality after removing trailing separators; case-sensitive, nothing resolved.
    static bool IsSamePath(const std::string& a, const std::string& b);
    static bool ShouldUsePerNodeLocking(const boost::filesystem::path& path);
    // Keeps only "indd" (exact) when present; every other extension is dropped.
    static void FilterLockingExtensions(std::vector<std::string>& extensions);
    // Ports on which running daemon processes of this program listen.
    static std::vector<uint16_t> FindVelorPorts();
};

// The value the key store compares its database results with to recognise a
// full disk: ENOSPC (28), as LMDB reports it on Linux.
int GetDiskFullErrorCode();
