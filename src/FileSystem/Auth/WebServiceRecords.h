#pragma once
// Records of the account web service: service accounts, workspace members, logins and the parameters of
// a volmark link prepared from them. Secrets live in SecureString.

#include <optional>
#include <string>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Crypto/SecureString.h"
#include "Session/CryptoCredentials.h"

namespace Auth
{
struct ServiceAccountData
{
    std::string id;
    std::string workspaceId;
    std::string memberId;
    std::string name;
    // The account key encrypted under the service identity's secret key, in Base64.
    std::string eAccountKeyByServiceIdentitySecretKey;
};

struct WorkspaceMemberData
{
    Uuid id{};
    std::optional<std::string> email;
    std::string joinedOn;
    std::string workspaceId;
    std::string ePrivateKeyByUserKey;
    std::string eInvitationPrivateKeyByMemberKey;
    std::string eWorkspaceCommonKeyByInvitationKey;
};

struct ServiceAccountLoginData
{
    std::string workspaceId;
    SecureString token;
    std::string eAccountKeyByServiceIdentitySecretKey;
    SecureString serviceIdentitySecretKey;
};

struct WorkspaceLoginData
{
    SecureString token;
    std::string workspaceId;
    std::string ePrivateKeyByUserKey;
    std::string eInvitationPrivateKeyByMemberKey;
    std::string eWorkspaceCommonKeyByInvitationKey;
};

struct VolmarkLinkParams
{
    CryptoCredentials credentials;
    std::string discoveryServiceEndpoint;
    std::vector<std::string> hubDataEndpoints;
};
} // namespace Auth
