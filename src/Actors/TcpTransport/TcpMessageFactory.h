#pragma once
// Hands out the empty frames that connections read into. The transport owns its factory; connections
// keep a reference, so it must outlive them. Stateless; any thread may call CreateMessage.

#include <memory>

#include "Actors/TcpTransport/TcpMessage.h"

class TcpMessageFactory
{
public:
    virtual ~TcpMessageFactory() = default;
    virtual std::unique_ptr<TcpMessage> CreateMessage() const = 0;
};

// Empty TcpActorMessages: no buffers, zero lengths, empty names, priority 0, header length 8.
class TcpActorMessageFactory : public TcpMessageFactory
{
public:
    std::unique_ptr<TcpMessage> CreateMessage() const override { return std::make_unique<TcpActorMessage>(); }
};
