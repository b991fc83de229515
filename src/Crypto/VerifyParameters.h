#pragma once
// The peer-certificate policy of a TLS context, and its checks.
//
// VerifyParameters (client side) and IncomingVerifyParameters (server side):
//   acceptEverything     accept any presented certificate (no pre-verification, no handlers)
//   acceptNoCertificate  accept a verification call that carries no certificate
//   caCertificates       trusted CA certificates, PEM texts (a client context trusts exactly these)
//   handlers             extra checks of the peer's certificate, in list order
//
// VerifyCommonName checks that the peer's certificate is issued for the expected
// host name, with the usual rules for TLS server identities:
//   - the DNS names of the subject alternative names are matched; the subject's
//     common name is consulted only when the certificate has no DNS name at all;
//   - matching ignores case; a wildcard is honoured only as the whole leftmost
//     label ("*.example.com" matches "a.example.com", not "a.b.example.com" nor
//     "example.com"), never inside a label or in any other position;
//   - an IP address as expected name is matched against the IP address entries;
//   - an empty expected name matches nothing.
//
// MakeOutgoingVerifyParams(name) is the policy of every connection to the hub: the
// built-in CA list and a VerifyCommonName for the name. An empty name is refused
// (InvalidArgumentException); a caller that really wants no name check must say so
// with MakeOutgoingVerifyParamsWithoutNameCheck, which no setting can reach.

#include <memory>
#include <string>
#include <vector>

class Certificate;

class VerifyHandler
{
public:
    virtual ~VerifyHandler() = default;
    virtual bool Verify(const Certificate& certificate) const = 0;
    virtual std::string Description() const = 0;
};

class VerifyCommonName : public VerifyHandler
{
public:
    explicit VerifyCommonName(std::string expectedName) : expectedName(std::move(expectedName)) {}
    bool Verify(const Certificate& certificate) const override;
    // "Verify that the common name matches " + expectedName
    std::string Description() const override;

    std::string expectedName;
};

struct VerifyParameters
{
    bool acceptEverything = false;
    bool acceptNoCertificate = false;
    std::vector<std::string> caCertificates;
    std::vector<std::shared_ptr<VerifyHandler>> handlers;
};

struct IncomingVerifyParameters : VerifyParameters
{
};

// The CA certificates (PEM texts) that hub connections trust, and nothing else: no system
// store, no "ssl.extraCaBundle". By default the list supplied with the build
// (VELOR_HUB_CA_BUNDLE, see src/Crypto/CMakeLists.txt; empty when the build supplies none,
// in which case no hub certificate verifies). A deployment names a PEM file of its own
// with the daemon setting "ssl.hubCaBundle"; its certificates then replace the whole list.
// Returns a copy; thread-safe.
std::vector<std::string> GetCertificateAuthorityList();

// The daemon setting that names the hub's CA bundle ("" or absent: the build's list).
constexpr const char* HUB_CA_BUNDLE_SETTING = "ssl.hubCaBundle";

// Makes the certificates of the PEM file at `path` the whole hub CA list. Throws
// InvalidConfigException "Cannot read the hub CA bundle <path>." when the file cannot be read,
// and "The hub CA bundle <path> holds no certificate." when it has none; the list is then
// unchanged.
void LoadHubCertificateAuthorityBundle(const std::string& path);
// Returns to the build's list.
void ResetHubCertificateAuthorityList();
// The certificates of a PEM bundle, one text per "BEGIN CERTIFICATE" ... "END CERTIFICATE" block, each ending
// in a line feed; text between blocks and an unterminated last block are left out.
std::vector<std::string> SplitCertificateBundle(const std::string& bundle);

VerifyParameters MakeOutgoingVerifyParams(const std::string& expectedPeerName);
VerifyParameters MakeOutgoingVerifyParamsWithoutNameCheck();
