#pragma once
// The parameters of linking one volmark, as the client daemon's link request carries them.

#include <string>
#include <vector>

#include "FileSystem/Auth/WebServiceRecords.h"

struct LinkToFileSystemParams
{
    std::string fileSystemName;            // "fileSystemName"
    std::string userPrincipal;             // empty: the link authenticates with the workspace credentials
    std::string rootPath;                  // "rootPath"
    bool noMount = false;                  // "noMount"
    std::string rendezvousAddress;         // "rendezvousAddress"
    std::vector<std::string> hubEndpoints; // "hubEndpoints"
    // "unencryptedPrivateKey", "unencryptedWorkspaceCommonKey", "workspaceAccessToken", "volmarkId",
    // "webServiceUrl"
    Auth::CryptoCredentials credentials;
};
