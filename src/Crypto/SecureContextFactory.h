#pragma once
// The maker of TLS contexts for the TCP transport: one new, independent context per
// outgoing connection attempt (named after the remote host) and per accepted
// connection (null when this side cannot serve TLS).

#include <memory>
#include <string>

class TLSContext;
class ServerCallbacks;

class SecureContextFactory
{
public:
    virtual ~SecureContextFactory() = default;
    virtual std::shared_ptr<TLSContext> CreateClientCtx(const std::string& remoteHost) const = 0;
    virtual std::shared_ptr<TLSContext> CreateServerCtx(const std::shared_ptr<ServerCallbacks>& callbacks) const = 0;
};
