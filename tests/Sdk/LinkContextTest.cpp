#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "Client/Daemon.h"
#include "Client/RestfulServiceBase.h"
#include "Crypto/RSACryptoHelper.h"
#include "EngineDouble.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "Sdk/Connect.h"
#include "Sdk/DaemonImpl.h"
#include "Sdk/FileSystem.h"
#include "Service/ServiceExceptions.h"

using VelorNativeSdk::LinkContext;

namespace
{
std::shared_ptr<RSACryptoBase> AdminKey()
{
    static std::shared_ptr<RSACryptoBase> key = RSACryptoHelper::Create(VolmarkV10);
    return key;
}

std::string HubPublicKey()
{
    static const std::string pem = RSACryptoHelper::Create(VolmarkV10)->GetCipher().WritePublicKey();
    return pem;
}

class LinkContextTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetScript(); }

    static std::string LinkError(LinkContext& link)
    {
        try
        {
            link.Link(LinkToFileSystemParams{});
        }
        catch (const std::exception& e)
        {
            return GetExceptionInnerWhat(e);
        }
        return "linked";
    }
};
} // namespace

TEST_F(LinkContextTest, LinkServesFilesAndTearDownStopsTheEngine)
{
    auto link = MakeLinkedContext();
    ASSERT_NE(link->GetFileSystem(), nullptr);
    EXPECT_EQ(Script().enginesAlive, 1);
    EXPECT_EQ(Script().Count("start projects"), 1u);
    const auto status = link->GetStatus();
    EXPECT_EQ(status.user, "bot@workspace");
    EXPECT_EQ(status.mountPoint, "");
    EXPECT_FALSE(status.isAdmin);

    const uint64_t id = link->GetFileSystem()->Open("/a", "w", "");
    link->GetFileSystem()->WriteFrom(id, "abc", 3, 0);
    link->TearDown();
    // The open file was flushed and closed before the engine stopped; nothing of it is left.
    EXPECT_EQ(Script().fileCallsAtStop, (std::vector<std::string>{"open /a lock=0", "flush 100", "close 100"}));
    EXPECT_EQ(Script().enginesAlive, 0);
    EXPECT_FALSE(link->GetRemoveLock().TryAcquire());
}

// Every way a link can fail leaves no engine running and the context reusable only for destruction.
TEST_F(LinkContextTest, FailedLinksStopWhatTheyStarted)
{
    struct Case
    {
        const char* name;
        void (*arrange)(EngineScript&);
        const char* error;
    };
    const Case cases[] = {
        {"engine start fails", [](EngineScript& s) { s.failStart = true; }, "engine start failed"},
        {"engine start and stop fail",
         [](EngineScript& s)
         {
             s.failStart = true;
             s.failStop = true;
         },
         "engine start failed"},
        {"no file system", [](EngineScript& s) { s.noFileSystem = true; },
         "Failed to get FileSystem interface after linking"},
        // The engine's request to end the process fails the link; the host process is not signalled.
        {"engine asks to end the process", [](EngineScript& s) { s.requestTerminationOnStart = true; },
         "The volmark engine asked to end the process: the hub refused this client"},
    };
    for (const Case& c : cases)
    {
        ResetScript();
        c.arrange(Script());
        auto link = MakeLinkContext();
        EXPECT_EQ(LinkError(*link), c.error) << c.name;
        EXPECT_EQ(Script().enginesAlive, 0) << c.name;
        EXPECT_EQ(Script().Count("stop"), 1u) << c.name;
        EXPECT_EQ(link->GetFileSystem(), nullptr) << c.name;
        EXPECT_FALSE(link->GetClientDaemon().IsStarted()) << c.name;
    }
}

TEST_F(LinkContextTest, TheTerminationRequestHasItsOwnType)
{
    Script().requestTerminationOnStart = true;
    auto link = MakeLinkContext();
    EXPECT_THROW(link->Link(LinkToFileSystemParams{}), TerminateClientException);
}

TEST_F(LinkContextTest, AFailedUnlinkStillStopsTheEngine)
{
    auto link = MakeLinkedContext();
    Script().failStop = true;
    EXPECT_THROW(link->TearDown(), IoException);
    EXPECT_EQ(Script().enginesAlive, 0);
    EXPECT_FALSE(link->GetClientDaemon().IsStarted());
    EXPECT_THROW(link->GetConnect(), std::runtime_error);
}

TEST_F(LinkContextTest, ConnectOnlyForAdministratorsAndOnlyWhileLinked)
{
    Script().hubRsaPublicKey = HubPublicKey();
    auto link = MakeLinkedContext();
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            link->GetConnect();
            ADD_FAILURE();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Connect is not available: user is not an admin");
        }
    }
    Script().adminGroupCrypto = AdminKey();
    VelorNativeSdk::Connect* first = nullptr;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<VelorNativeSdk::Connect*> seen;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&]
            {
                auto* c = link->GetConnect();
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(c);
            });
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(seen.size(), 1u);
    first = *seen.begin();
    // Once made, the object stays, even when the rights change.
    Script().adminGroupCrypto.reset();
    EXPECT_EQ(link->GetConnect(), first);

    link->TearDown();
    try
    {
        link->GetConnect();
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Not linked to volmark 5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d.");
    }
}

TEST_F(LinkContextTest, ClientDaemonQuestions)
{
    auto idle = MakeLinkContext();
    EXPECT_EQ(idle->GetClientDaemon().GetAdminGroupCrypto(), nullptr);
    EXPECT_THROW(idle->GetClientDaemon().GetHubRsaPublicKey(), InitException);

    Script().adminGroupCrypto = AdminKey();
    auto link = MakeLinkedContext();
    auto& daemon = link->GetClientDaemon();
    try
    {
        daemon.GetHubRsaPublicKey();
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Hub RSA public key not found in config");
    }
    // A missing hub key fails the administrator's object and leaves none behind.
    EXPECT_THROW(link->GetConnect(), std::runtime_error);
    Script().hubRsaPublicKey = HubPublicKey();
    EXPECT_EQ(daemon.GetHubRsaPublicKey(), HubPublicKey());
    EXPECT_EQ(daemon.GetNodeId(), NodeId(7));
    EXPECT_EQ(daemon.GetVolmarkVersion(), VolmarkV10);
    EXPECT_EQ(daemon.GetAdminGroupCrypto(), AdminKey());
    EXPECT_NE(link->GetConnect(), nullptr);
    link->TearDown();
}

TEST_F(LinkContextTest, TheHostsSignalHandlersStayUntouched)
{
    struct sigaction before[3], after[3];
    const int signals[] = {SIGSEGV, SIGTERM, SIGABRT};
    for (int i = 0; i < 3; ++i)
        sigaction(signals[i], nullptr, &before[i]);
    auto link = MakeLinkedContext();
    link->TearDown();
    for (int i = 0; i < 3; ++i)
    {
        sigaction(signals[i], nullptr, &after[i]);
        EXPECT_EQ(before[i].sa_handler, after[i].sa_handler) << signals[i];
    }
}

TEST_F(LinkContextTest, AFailedDaemonStartReleasesWhatItTook)
{
    const size_t apiUsers = AwsSdkManager::GetUserCount();
    ::Daemon daemon(
        nullptr, nullptr, nullptr, nullptr,
        [](const std::string&, uint16_t, const std::string&) -> std::unique_ptr<RestfulServiceBase>
        { throw std::runtime_error("no REST service"); },
        nullptr, nullptr);
    EXPECT_THROW(daemon.Start(), std::runtime_error);
    EXPECT_FALSE(daemon.IsStarted());
    EXPECT_EQ(AwsSdkManager::GetUserCount(), apiUsers);
    EXPECT_THROW(daemon.LinkToFS(LinkToFileSystemParams{}), InvalidStateException);
    EXPECT_EQ(Script().enginesAlive, 0);
}
