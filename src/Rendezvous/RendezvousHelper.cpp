#include "Rendezvous/RendezvousHelper.h"

#include <Poco/URI.h>

#include "Actors/ActorSystem.h"
#include "Common/Logger/Logger.h"
#include "Rendezvous/RendezvousProxyActor.h"
#include "Settings/Settings.h"

namespace
{
std::string FormatAddress(const std::string& host)
{
    return host + ":" + std::to_string(RendezvousServiceActor::DEFAULT_PORT);
}

const Logger& HelperLogger()
{
    static const Logger logger("Rendezvous");
    return logger;
}
} // namespace

std::string RendezvousServiceActor::GetDefaultAddress()
{
    return FormatAddress(DEFAULT_HOST);
}

std::string RendezvousServiceActor::GetDefaultAddress(const Settings& settings)
{
    const Poco::Dynamic::Var value = settings.GetSetting(DEFAULT_HOST_SETTING, std::string());
    const std::string host = value.isEmpty() ? std::string() : value.toString();
    return FormatAddress(host.empty() ? std::string(DEFAULT_HOST) : host);
}

namespace RendezvousHelper
{
std::string ServiceUri(const std::string& address)
{
    Poco::URI uri("actor.tcp://" + address + "/" + RendezvousServiceActor::SERVICE_NAME);
    if (uri.getPort() == 0)
        uri.setPort(RendezvousServiceActor::DEFAULT_PORT);
    return uri.toString();
}

std::shared_ptr<ActorRefBase> CreateRendezvous(const std::string& address, ActorSystem& system)
{
    std::shared_ptr<ActorRefBase> service = system.GetActorFor(ServiceUri(address));
    LOG_INFO(HelperLogger(), "Using rendezvous server on address: ", address);
    return system.CreateActorOf(PROXY_NAME,
                                [service] {
                                    return new RendezvousProxyActor(service, std::chrono::milliseconds(30000),
                                                                    std::chrono::milliseconds(600000));
                                });
}
} // namespace RendezvousHelper
