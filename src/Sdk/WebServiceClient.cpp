#include "Sdk/WebServiceClient.h"

#include "Common/Exception/CommonExceptions.h"

namespace VelorNativeSdk
{
Daemon::WorkspaceContext WebServiceClient::LogIn(const SecureString&)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

std::vector<VolmarkInfo> WebServiceClient::ListVolmarks(const std::string&, const SecureString&)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}
} // namespace VelorNativeSdk
