// The daemon setting "ssl.hubCaBundle": set, the bundle's certificates are what hub connections trust;
// unset, the build's list; unreadable or without a certificate, the start fails and the daemon stays down.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Crypto/VerifyParameters.h"
#include "Sdk/Daemon.h"
#include "TestSupport/TempDir.h"
#include "VelorTestPaths.h"

namespace
{

using VelorNativeSdk::Daemon;

const std::string CRYPTO_DATA = std::string(VELOR_SOURCE_DIR) + "/tests/Crypto/data";

std::string StartFailure(Daemon& daemon)
{
    try
    {
        daemon.Start();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

TEST(DaemonHubCaTest, TheSettingChoosesTheListHubConnectionsTrust)
{
    const TempDir temp("velor-hubca");
    const std::string dir = temp.Path().string();
    ResetHubCertificateAuthorityList();
    const std::vector<std::string> builtIn = GetCertificateAuthorityList();

    Daemon withBundle(
        Daemon::Configuration{{"configPath", dir}, {HUB_CA_BUNDLE_SETTING, CRYPTO_DATA + "/hub-ca-bundle.pem"}});
    ASSERT_EQ(StartFailure(withBundle), "");
    EXPECT_EQ(GetCertificateAuthorityList().size(), 2u);
    withBundle.Stop();

    Daemon withoutBundle(Daemon::Configuration{{"configPath", dir}});
    ASSERT_EQ(StartFailure(withoutBundle), "");
    EXPECT_EQ(GetCertificateAuthorityList(), builtIn);
    withoutBundle.Stop();

    struct Case
    {
        std::string path;
        std::string text;
    };
    const std::vector<Case> cases = {
        {dir + "/absent.pem", "Failed to start daemon: Cannot read the hub CA bundle " + dir + "/absent.pem."},
        {CRYPTO_DATA + "/hub-ca-none.pem",
         "Failed to start daemon: The hub CA bundle " + CRYPTO_DATA + "/hub-ca-none.pem holds no certificate."},
    };
    for (const auto& c : cases)
    {
        Daemon daemon(Daemon::Configuration{{"configPath", dir}, {HUB_CA_BUNDLE_SETTING, c.path}});
        EXPECT_EQ(StartFailure(daemon), c.text);
        EXPECT_FALSE(daemon.IsRunning());
    }
}

} // namespace
