#pragma once
// Auth::IdService: the identity service of a linked volmark (the actor "IdServiceActor"), as far as the
// SDK asks it: the administrators' group key of the logged-in principal.

#include <memory>

class RSACryptoBase;

namespace Auth
{
class IdService
{
public:
    static constexpr const char* ACTOR_NAME = "IdServiceActor";

    virtual ~IdService() = default;
    // The key of the volmark's administrators' group when the logged-in principal holds it; null otherwise.
    virtual std::shared_ptr<RSACryptoBase> GetAdminGroupCrypto() = 0;
};
} // namespace Auth
