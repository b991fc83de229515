#pragma once
// Readers of the account web service's JSON records. Any missing, null or mistyped member fails the whole
// record with UnauthorizedException.

#include <Poco/JSON/Object.h>

#include "FileSystem/Auth/WebServiceRecords.h"

namespace Auth
{
class WebServiceResponseHelper
{
public:
    static ServiceAccountData ParseServiceAccountResponse(const Poco::JSON::Object::Ptr& object);
    static WorkspaceMemberData ParseWorkspaceMemberInfoResponse(const Poco::JSON::Object::Ptr& object);
};
} // namespace Auth
