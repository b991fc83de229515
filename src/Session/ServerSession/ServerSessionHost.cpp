#include "Session/ServerSession/ServerSessionHost.h"

#include <utility>

#include "Actors/TcpTransport/TcpHost.h"

namespace
{
class TransportHost : public ServerSessionHost
{
public:
    explicit TransportHost(std::shared_ptr<TcpHost> host) : m_host(std::move(host)) {}

    TcpConnectionInfo GetActivePath() const override { return m_host->GetActivePath(); }
    void TryConnect() override { m_host->TryConnect(); }

private:
    std::shared_ptr<TcpHost> m_host;
};
} // namespace

std::shared_ptr<ServerSessionHost> MakeServerSessionHost(std::shared_ptr<TcpHost> host)
{
    if (!host)
        return nullptr;
    return std::make_shared<TransportHost>(std::move(host));
}
