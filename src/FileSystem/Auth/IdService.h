#pragma once
// Auth::IdService: the identity service of a linked volmark (the actor "IdServiceActor"), as far as its
// callers ask it: the administrators' group key of the logged-in principal (the SDK), and the login
// environment (the file system actor, for its direct links).

#include <memory>
#include <string>

class RSACryptoBase;

namespace Auth
{
// Where the logged-in principal logged in: three texts of the account web service.
struct LoginEnvironmentData
{
    std::string workspace;
    std::string webServiceUrl;
    std::string webApplicationUrl;
};

class IdService
{
public:
    static constexpr const char* ACTOR_NAME = "IdServiceActor";

    virtual ~IdService() = default;
    // The key of the volmark's administrators' group when the logged-in principal holds it; null otherwise.
    virtual std::shared_ptr<RSACryptoBase> GetAdminGroupCrypto() = 0;
    virtual LoginEnvironmentData GetLoginEnvironment() const = 0;
};
} // namespace Auth
