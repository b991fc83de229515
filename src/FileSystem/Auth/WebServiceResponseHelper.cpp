#include "FileSystem/Auth/WebServiceResponseHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Service/ServiceExceptions.h"

namespace Auth
{
namespace
{
std::string Required(const Poco::JSON::Object::Ptr& object, const char* key)
{
    if (!object || !object->has(key) || object->isNull(key))
        throw std::runtime_error(std::string("missing ") + key);
    return object->getValue<std::string>(key);
}

Poco::JSON::Object::Ptr RequiredObject(const Poco::JSON::Object::Ptr& object, const char* key)
{
    if (!object || !object->isObject(key))
        throw std::runtime_error(std::string("missing object ") + key);
    return object->getObject(key);
}
} // namespace

ServiceAccountData WebServiceResponseHelper::ParseServiceAccountResponse(const Poco::JSON::Object::Ptr& object)
{
    try
    {
        ServiceAccountData data;
        data.id = Required(object, "id");
        data.workspaceId = Required(object, "workspaceId");
        data.memberId = Required(object, "memberId");
        data.name = Required(object, "name");
        data.eAccountKeyByServiceIdentitySecretKey =
            Required(RequiredObject(object, "serviceIdentity"), "eAccountKeyByServiceIdentitySecretKey");
        return data;
    }
    catch (const std::exception&)
    {
        VELOR_THROW(UnauthorizedException("Invalid service account response."));
    }
}

WorkspaceMemberData WebServiceResponseHelper::ParseWorkspaceMemberInfoResponse(const Poco::JSON::Object::Ptr& object)
{
    try
    {
        WorkspaceMemberData data;
        data.id = ToUuid(Required(object, "id"));
        if (object->isObject("user"))
        {
            auto user = object->getObject("user");
            if (user->has("email") && !user->isNull("email"))
                data.email = user->getValue<std::string>("email");
        }
        data.joinedOn = Required(object, "joinedOn");
        data.ePrivateKeyByUserKey = Required(object, "ePrivateKeyByUserKey");
        data.eInvitationPrivateKeyByMemberKey = Required(object, "eInvitationPrivateKeyByMemberKey");
        data.workspaceId = Required(RequiredObject(object, "workspace"), "id");
        data.eWorkspaceCommonKeyByInvitationKey =
            Required(RequiredObject(object, "invitation"), "eWorkspaceCommonKeyByInvitationKey");
        return data;
    }
    catch (const std::exception&)
    {
        VELOR_THROW(UnauthorizedException("Invalid workspace member info response."));
    }
}
} // namespace Auth
