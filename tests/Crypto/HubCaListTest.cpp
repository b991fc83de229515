// The CA list of hub connections: the build's list unless a bundle file replaces it whole, and the
// failures of a bundle that cannot be read or holds no certificate (the list then stays as it was).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/VerifyParameters.h"
#include "VelorTestPaths.h"

namespace
{

const std::string DATA = VELOR_TEST_DATA_DIR;

std::string FailureOf(const std::string& path)
{
    try
    {
        LoadHubCertificateAuthorityBundle(path);
    }
    catch (const InvalidConfigException& e)
    {
        return e.what();
    }
    return "";
}

TEST(HubCaListTest, ABundleReplacesTheWholeListAndABadOneChangesNothing)
{
    ResetHubCertificateAuthorityList();
    const std::vector<std::string> builtIn = GetCertificateAuthorityList();

    LoadHubCertificateAuthorityBundle(DATA + "/hub-ca-bundle.pem");
    const std::vector<std::string> loaded = GetCertificateAuthorityList();
    ASSERT_EQ(loaded.size(), 2u) << "exactly the bundle's certificates, nothing of the build's";
    EXPECT_EQ(loaded[0].rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_NE(loaded[0], loaded[1]);
    EXPECT_EQ(MakeOutgoingVerifyParams("hub.example").caCertificates, loaded) << "what hub connections trust";

    struct Case
    {
        std::string path;
        std::string text;
    };
    const std::vector<Case> cases = {
        {DATA + "/missing.pem", "Cannot read the hub CA bundle " + DATA + "/missing.pem."},
        {DATA, "Cannot read the hub CA bundle " + DATA + "."},
        {DATA + "/hub-ca-none.pem", "The hub CA bundle " + DATA + "/hub-ca-none.pem holds no certificate."},
    };
    for (const auto& c : cases)
    {
        EXPECT_NE(FailureOf(c.path).find(c.text), std::string::npos) << c.path;
        EXPECT_EQ(GetCertificateAuthorityList(), loaded) << c.path;
    }

    ResetHubCertificateAuthorityList();
    EXPECT_EQ(GetCertificateAuthorityList(), builtIn);
}

} // namespace
