#include <atomic>
#include <fstream>
#include <thread>

#include <Poco/Net/ServerSocket.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Platform/FileNameValidator.h"
#include "Platform/Platform.h"
#include "Platform/SystemException.h"
#include "Platform/Termination.h"
#include "Platform/VelorPortFinderLinux.h"

TEST(PlatformRulesTest, PortableFileNames)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},           {"console.txt", true}, {"com10", true},   {"report.txt", true}, {"report.", false},
        {"name ", false},     {"a:b", false},        {"x?y", false},    {"AUX", false},       {"com1.log", false},
        {"CON.txt", false},   {"Lpt9.doc", false},   {"lpt0", false},   {"con.tar.gz", true}, {"com\xC2\xB9", false},
        {"tab\there", false}, {"caf\xC3\xA9", true}, {"del\x7F", true}, {"a|b", false},       {"a\"b", false},
    };
    for (const auto& [name, compatible] : cases)
        EXPECT_EQ(FileNameValidator::IsWindowsCompatibleFilename(name), compatible) << name;
    EXPECT_FALSE(Platform::IsCompatibleFilename("/dir/sub/AUX"));
    EXPECT_TRUE(Platform::IsCompatibleFilename("/dir:x/sub/fine"));
}

TEST(PlatformRulesTest, PathRules)
{
    EXPECT_EQ(Platform::RemoveTrailingSeparators("//"), "");
    EXPECT_EQ(Platform::RemoveTrailingSeparators("/a/b/\\"), "/a/b");
    EXPECT_EQ(Platform::RemoveTrailingSeparators(""), "");
    EXPECT_EQ(Platform::NormalizePath("/"), "");
    EXPECT_EQ(Platform::NormalizePath(""), "");
    // Linux file systems compare names case-sensitively.
    EXPECT_TRUE(Platform::IsSamePath("/Volumes/Data/", "/Volumes/Data"));
    EXPECT_FALSE(Platform::IsSamePath("/Volumes/Data/", "/volumes/data"));
    EXPECT_FALSE(Platform::IsSamePath("/a/../b", "/b"));

    const auto dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("velor-p-%%%%");
    boost::filesystem::create_directories(dir / "x");
    const auto canonicalDir = boost::filesystem::canonical(dir);
    EXPECT_EQ(Platform::NormalizePath((dir / "x" / ".." / "y" / "z" / "").string()),
              (canonicalDir / "y" / "z").string());
    const auto cwd = boost::filesystem::current_path();
    boost::filesystem::current_path(dir);
    EXPECT_EQ(Platform::ToAbsoluteCanonicalPath("x/./new"), canonicalDir / "x" / "new");
    boost::filesystem::current_path(cwd);
    boost::filesystem::remove_all(dir);
}

TEST(PlatformRulesTest, MountPoints)
{
    EXPECT_EQ(Platform::GetDefaultMountPointSystemPath(1, "projects.acme"), "/Volumes/acme/projects");
    EXPECT_EQ(Platform::GetDefaultMountPointSystemPath(2, "data"), "/media/data/data");
    EXPECT_EQ(Platform::GetDefaultMountPointSystemPath(9, "a.b.c"), "c/a.b");
    EXPECT_EQ(Platform::GetDefaultMountPointGenericVolume("vol"), "/media/vol");
    const std::string home = Platform::GetDefaultMountPointUserHome("team");
    EXPECT_EQ(home.substr(home.size() - 11), "/Velor/team");
}

TEST(PlatformRulesTest, PerNodeLocking)
{
    EXPECT_TRUE(Platform::ShouldUsePerNodeLocking("/x/Layout.INDD"));
    EXPECT_FALSE(Platform::ShouldUsePerNodeLocking("/x/layout.indd.bak"));
    EXPECT_FALSE(Platform::ShouldUsePerNodeLocking("/x/indd"));
    std::vector<std::string> list{"doc", "indd"};
    Platform::FilterLockingExtensions(list);
    EXPECT_EQ(list, std::vector<std::string>{"indd"});
    list = {"INDD"};
    Platform::FilterLockingExtensions(list);
    EXPECT_TRUE(list.empty());
    Platform::FilterLockingExtensions(list);
    EXPECT_TRUE(list.empty());
}

TEST(PlatformRulesTest, MachineFacts)
{
    const std::string id = Platform::GetMachineId();
    if (boost::filesystem::exists("/etc/machine-id") && !id.empty())
    {
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id, Platform::GetMachineId()); // stable
    }
    EXPECT_FALSE(Platform::IsProcessTranslated());
    EXPECT_EQ(GetDiskFullErrorCode(), 28);
    EXPECT_EQ(Platform::HypervisorVendorIdToString(0x756e6547, 0x6c65746e, 0x49656e69), "GenuntelineI");
    EXPECT_TRUE(Platform::IsHypervisorBitSet(static_cast<int>(0x80000000u)));
    EXPECT_FALSE(Platform::IsHypervisorBitSet(1));
    const std::string hypervisor = Platform::GetHypervisorName();
    EXPECT_TRUE(hypervisor.empty() || hypervisor.size() == 12u);
    for (const auto& address : Platform::GetAllIpAddresses())
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    EXPECT_EQ(std::string(SystemException(5).what()), "System error 5");
}

TEST(PlatformRulesTest, PortFinderSeesOwnListeningSockets)
{
    Poco::Net::ServerSocket v4(Poco::Net::SocketAddress("127.0.0.1", 0));
    const auto ports = Platform::FindVelorPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), v4.address().port()), ports.end());
    EXPECT_TRUE(VelorPortFinderLinux::FindPortsOf("/no/such/program").empty());

    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1\n"
        "   1: 0100007F:1F91 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1\n";
    const auto parsed = VelorPortFinderLinux::ParseListeningSockets(table);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0], std::make_pair(uint64_t(4242), uint16_t(8080)));
}

// One test: the request takes effect once per process.
TEST(PlatformRulesTest, TerminationIsReportedOnceAndNeverSignalsTheHost)
{
    std::atomic<int> calls{0};
    std::atomic<bool> failNext{true};
    SetTerminationHandler(
        [&](const std::string&, bool)
        {
            if (failNext.exchange(false))
                throw SystemException(1); // the first attempt fails: the request stays open
            ++calls;
        });
    EXPECT_THROW(RequestTermination("first"), SystemException);
    EXPECT_FALSE(IsTerminationRequested());

    std::thread a([] { RequestTerminationWithError("disk failed"); });
    std::thread b([] { RequestTerminationWithError("disk failed"); });
    a.join();
    b.join();
    RequestTermination("later");
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(IsTerminationRequested());
    EXPECT_TRUE(IsTerminationRequestedWithError());
    EXPECT_EQ(GetTerminationReason(), "disk failed");
    SetTerminationHandler({});

    // The request is forgotten for an engine started again in this process.
    ResetTerminationRequest();
    EXPECT_FALSE(IsTerminationRequested());
    EXPECT_FALSE(IsTerminationRequestedWithError());
    EXPECT_EQ(GetTerminationReason(), "");
    // Reaching this line is the point: no signal ended the test process.
}
