#pragma once
// Building the discovery service's proxy, and its default address.
//
//   RendezvousServiceActor::GetDefaultAddress()          "<default host>:443"
//   RendezvousServiceActor::GetDefaultAddress(settings)  the same with the host of the setting
//                                                        "rendezvous.defaultHost" when it is set and not empty
//   RendezvousHelper::CreateRendezvous(address, system)  the actor "RendezvousProxy" for
//                                                        "actor.tcp://<address>/RendezvousService" (port 443
//                                                        when the address names none), request time-out
//                                                        30000 ms, renewal every 600000 ms
//
// `address` is a host name with an optional ":port". CreateRendezvous fails as CreateActorOf does (a
// name already in use).

#include <memory>
#include <string>

class ActorRefBase;
class ActorSystem;
class Settings;

class RendezvousServiceActor
{
public:
    static constexpr const char* SERVICE_NAME = "RendezvousService";
    static constexpr const char* DEFAULT_HOST = "rendezvous.nimbrel.com";
    static constexpr int DEFAULT_PORT = 443;
    // The settings key that replaces DEFAULT_HOST.
    static constexpr const char* DEFAULT_HOST_SETTING = "rendezvous.defaultHost";

    static std::string GetDefaultAddress();
    static std::string GetDefaultAddress(const Settings& settings);
};

namespace RendezvousHelper
{
inline constexpr const char* PROXY_NAME = "RendezvousProxy";

// "actor.tcp://<address>/RendezvousService", with port 443 when the address names none.
std::string ServiceUri(const std::string& address);

std::shared_ptr<ActorRefBase> CreateRendezvous(const std::string& address, ActorSystem& system);
} // namespace RendezvousHelper
