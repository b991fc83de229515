#pragma once
// The transports of the test hub and of its clients, built as the daemon builds its own: the LZ4
// compressor, a "DIRECT" proxy resolver, the real connection builders and TLS 1.2 contexts.
//
//   auto hubSide = MakeHubTransport(&hubSystem, certificateChain, privateKey, idleTimeout);   // listens
//   auto client = MakeClientTransport(&clientSystem, caPem, "vm-test");                       // does not
//   client->RegisterHost("vm-test", {"127.0.0.1:" + port}, "vm-test");
//   ActorRef service = clientSystem.GetActorFor(HubServiceUri("vm-test", "Test"));

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Actors/TcpTransport/TcpActorTransport.h"

class ActorSystem;

namespace TestHub
{
// Listens on 127.0.0.1 at `port` (0: any free port); the server certificate is `certificateChain` (leaf
// first) with `privateKey`.
std::shared_ptr<TcpActorTransport> MakeHubTransport(ActorSystem* system, const std::string& certificateChain,
                                                    const std::string& privateKey,
                                                    std::chrono::milliseconds idleTimeout, uint16_t port = 0);

// Trusts exactly `caPem` and checks that the hub's certificate is issued for `expectedName`.
std::shared_ptr<TcpActorTransport> MakeClientTransport(ActorSystem* system, const std::string& caPem,
                                                       const std::string& expectedName, bool compression = true);

// "actor.tcp://<volmarkId>/<volmarkId>/<name>Service": how a client's proxy addresses a hub service.
std::string HubServiceUri(const std::string& volmarkId, const std::string& name);

// Waits (bounded, 30 s) until the client's host `hostName` has a connected active path.
bool WaitConnected(const TcpActorTransport& transport, const std::string& hostName);
} // namespace TestHub
