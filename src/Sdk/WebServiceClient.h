#pragma once
// VelorNativeSdk::WebServiceClient: the SDK's client of the account web service, bound to one endpoint.
//
// The requests of a service-account login and of the workspace listing need the account web-service
// protocol, which this build does not speak yet: they fail with NotImplementedException.

#include <string>
#include <vector>

#include "Crypto/SecureString.h"
#include "Sdk/Daemon.h"
#include "Sdk/VolmarkInfo.h"

namespace VelorNativeSdk
{
class WebServiceClient
{
public:
    explicit WebServiceClient(std::string endpoint) : m_endpoint(std::move(endpoint)) {}
    const std::string& GetEndpoint() const { return m_endpoint; }

    // Logs the service account in with its three-part token and then to its workspace.
    Daemon::WorkspaceContext LogIn(const SecureString& token);
    std::vector<VolmarkInfo> ListVolmarks(const std::string& workspaceId, const SecureString& accessToken);

private:
    std::string m_endpoint;
};
} // namespace VelorNativeSdk
