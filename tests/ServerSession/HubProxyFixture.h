#pragma once
// A client actor system that reaches the test hub over TLS 1.2 on 127.0.0.1 (its own TcpActorTransport,
// as the daemon builds it), with one proxy actor per hub service a test names. Calls go through the
// proxies' actor interfaces from the test thread; Outcome renders their results as text.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "HubTransport.h"
#include "Service/ServiceDoubles.h"
#include "TestHub.h"

namespace ServerSessionTest
{
using ServiceTest::Outcome;
using ServiceTest::WaitUntil;

inline TestHub::HubOptions Listening()
{
    TestHub::HubOptions options;
    options.listen = true;
    return options;
}

class HubProxyFixture : public ::testing::Test
{
protected:
    HubProxyFixture()
    {
        transport = TestHub::MakeClientTransport(&client, hub.GetCaPem(), hub.GetVolmarkId());
        client.RegisterTransport(transport);
        transport->RegisterHost(hub.GetVolmarkId(), {"127.0.0.1:" + std::to_string(hub.GetPort())}, hub.GetVolmarkId());
    }
    void SetUp() override { ASSERT_TRUE(TestHub::WaitConnected(*transport, hub.GetVolmarkId())); }
    void TearDown() override
    {
        client.Destroy(30);
        hub.Stop();
    }

    // The proxy `P` as the local actor `name`, addressing the hub's "<service>Service".
    template <class P> ActorRef MakeProxy(const std::string& name, const std::string& service)
    {
        ActorRef remote = client.GetActorFor(TestHub::HubServiceUri(hub.GetVolmarkId(), service));
        return client.CreateActorOf(name, [remote] { return new P(remote); });
    }

    // The outcome (as Outcome renders it) of a call started now, read later; `render` turns its result into text.
    template <class T, class R> static std::shared_future<std::string> Later(std::future<T> started, R render)
    {
        auto call = std::make_shared<std::future<T>>(std::move(started));
        return std::async(std::launch::deferred,
                          [call, render] { return Outcome([&] { return render(call->get()); }); })
            .share();
    }

    TestHub::Hub hub{Listening()};
    ActorSystem client;
    std::shared_ptr<TcpActorTransport> transport;
};
} // namespace ServerSessionTest
