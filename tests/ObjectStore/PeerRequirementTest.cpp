// The rule for a missing peer: where peers are required (CI, VELOR_REQUIRE_PEERS=1) a test without its
// peer fails naming what is missing; VELOR_ALLOW_SKIP=1 alone lets it skip.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "TestSupport/PeerServers.h"

namespace
{
// Sets an environment variable (null: unsets it) for its lifetime.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

void StartS3rverWithoutNode()
{
    std::string why;
    auto server = PeerServer::StartS3rver(&why);
    if (!server)
        VELOR_PEER_DID_NOT_START(why);
}

void ReportAMissingPeer()
{
    VELOR_PEER_MISSING("port 10000 is taken");
}
} // namespace

TEST(PeerRequirementTest, CiOrTheRequirementFailsUnlessSkippingIsAllowed)
{
    struct Case
    {
        const char* ci;
        const char* requirePeers;
        const char* allowSkip;
        bool required;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false}, {"", nullptr, nullptr, false}, {"true", nullptr, nullptr, true},
        {"1", nullptr, nullptr, true},      {nullptr, "1", nullptr, true}, {nullptr, "0", nullptr, false},
        {"true", nullptr, "1", false},      {nullptr, "1", "1", false},    {"true", "1", "0", true},
        {nullptr, nullptr, "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PeerRequirement::Required(c.ci, c.requirePeers, c.allowSkip), c.required)
            << "CI=" << (c.ci ? c.ci : "(unset)")
            << " VELOR_REQUIRE_PEERS=" << (c.requirePeers ? c.requirePeers : "(unset)")
            << " VELOR_ALLOW_SKIP=" << (c.allowSkip ? c.allowSkip : "(unset)");
}

// Where peers are required, a machine without node fails the peer tests, saying so, instead of running
// green having tested nothing.
TEST(PeerRequirementTest, WherePeersAreRequiredAMissingPeerFailsTheTest)
{
    ScopedEnv require("VELOR_REQUIRE_PEERS", "1");
    ScopedEnv allow("VELOR_ALLOW_SKIP", nullptr);
    EXPECT_FATAL_FAILURE(ReportAMissingPeer(), "missing peer: port 10000 is taken");
    ScopedEnv path("PATH", "/nonexistent");
    ASSERT_FALSE(PeerServer::NodeAvailable());
    EXPECT_FATAL_FAILURE(StartS3rverWithoutNode(), "missing peer: node is not installed");
}
