#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include <Poco/JSON/Parser.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Platform/Platform.h"
#include "Telemetry/TelemetryActor.h"
#include "TelemetryTestDoubles.h"

namespace
{
class TelemetryActorTest : public ::testing::Test
{
protected:
    void Start(int failures, std::string url = "")
    {
        server = std::make_unique<TelemetryServer>(failures);
        headers = system.CreateActorOf("ClientWebServiceHeaders", [] { return new FakeHeaders(); });
        fetcher =
            system.CreateActorOf("Fetcher", [&, url] { return new HttpFetcher(url == "none" ? "" : server->Url()); });
        params.webServiceHeaders = headers;
        params.webServiceFetcher = fetcher;
        params.nodeId = NodeId(7);
        params.volmarkId = ToUuid("0f8fad5b-d9cb-469f-a165-70867728950e");
        params.componentVersion = "3.7, Build 8432";
        // Short waits keep the test fast; the rules (attempt count, growth, give-back) are the same.
        params.initialRetryDelayMs = 4;
        params.maxRetryDelayMs = 1000;
        params.maxRetries = 5;
    }

    void CreateTelemetry()
    {
        telemetry = system.CreateActorOf("TelemetryActor", [this] { return DefaultTelemetryActorBuilder(params); });
    }

    void Log(const std::string& name, Poco::JSON::Object::Ptr custom = nullptr,
             std::optional<std::string> source = std::nullopt)
    {
        ExternCall(MessagePriority::Normal, telemetry, &TelemetryActorBase::LogEvent, name, custom, source);
    }

    static Poco::JSON::Object::Ptr Parse(const std::string& text)
    {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    }

    // Event names of one posted document, in order.
    static std::vector<std::string> Names(const std::string& body)
    {
        std::vector<std::string> names;
        auto events = Parse(body)->getArray("events");
        for (size_t i = 0; i < events->size(); ++i)
            names.push_back(events->getObject(static_cast<unsigned>(i))->getValue<std::string>("eventName"));
        return names;
    }

    ActorSystem system;
    std::unique_ptr<TelemetryServer> server;
    std::shared_ptr<ActorRefBase> headers, fetcher, telemetry;
    TelemetryActorParams params;
};
} // namespace

TEST_F(TelemetryActorTest, RetriesWithBackOffUntilAcceptedAndKeepsKeyOrder)
{
    Start(2);
    params.userId = ToUuid("11111111-2222-4333-8444-555555555555");
    params.workspaceId = "ws-1";
    CreateTelemetry();
    Poco::JSON::Object::Ptr custom = new Poco::JSON::Object;
    custom->set("setting", "x");
    Log("VolmarkConnected", custom, std::string("Cli"));

    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u); // two failures, then accepted
    for (const auto& r : requests)
    {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/telemetry/events");
        EXPECT_EQ(r.authorization, "Bearer token-1");
        EXPECT_EQ(r.body.find("{\"clientUploadTime\":\""), 0u) << r.body; // compact, keys sorted
        EXPECT_LT(r.body.find("\"clientUploadTime\""), r.body.find("\"events\""));
    }
    const std::string& body = requests.back().body;
    const std::vector<std::string> order = {
        "eventName", "userId",           "volmarkId",       "workspaceId", "platform",          "platformVersion",
        "component", "componentVersion", "clientEventTime", "nodeId",      "daemonEventSource", "customData"};
    size_t at = 0;
    for (const auto& key : order)
    {
        const auto found = body.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " in " << body;
        at = found;
    }
    EXPECT_EQ(body.find("serviceAccountId"), std::string::npos);
    auto event = Parse(body)->getArray("events")->getObject(0);
    EXPECT_EQ(event->getValue<std::string>("nodeId"), "7");
    EXPECT_TRUE(event->get("nodeId").isString());
    EXPECT_EQ(event->getValue<std::string>("platform"), Platform::GetOSName());
    EXPECT_NE(event->getValue<std::string>("platform"), "MacOS");
    EXPECT_EQ(event->getValue<std::string>("platformVersion"), Platform::GetOSVersion());
    EXPECT_EQ(event->getValue<std::string>("volmarkId"), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_TRUE(std::regex_match(event->getValue<std::string>("clientEventTime"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
    EXPECT_EQ(event->getObject("customData")->getValue<std::string>("setting"), "x");
}

TEST_F(TelemetryActorTest, ExhaustedRetriesGiveEventsBackAndTheNextFlushPostsThemAll)
{
    Start(1000);
    CreateTelemetry();
    Log("First");
    // Six attempts (five back-off waits), then the batch is kept for later.
    EXPECT_EQ(server->Requests().size(), 6u);
    server->SetFailures(0);
    Log("Second");
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_THAT(Names(requests.back().body), ::testing::ElementsAre("First", "Second"));
    // Without optional members: volmarkId follows eventName directly.
    const auto& body = requests.back().body;
    EXPECT_EQ(body.find("\"eventName\":\"First\",\"volmarkId\""), body.find("\"eventName\":\"First\""));
    EXPECT_EQ(body.find("customData"), std::string::npos);
    EXPECT_EQ(body.find("daemonEventSource"), std::string::npos);
}

TEST_F(TelemetryActorTest, BufferIsBoundedWhileTheSupplierIsNotRunning)
{
    Start(0);
    auto gate = std::make_shared<StateOverrideRef>(headers);
    params.webServiceHeaders = gate;
    params.maxPendingEvents = 3;
    CreateTelemetry();
    for (const char* name : {"E1", "E2", "E3", "E4", "E5"})
        Log(name);
    EXPECT_TRUE(server->Requests().empty());
    gate->state = ActorState::RUNNING;
    Log("E6");
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(Names(requests[0].body), ::testing::ElementsAre("E4", "E5", "E6"));
}

TEST_F(TelemetryActorTest, NoWebServiceAddressDropsTheBatchWithoutRetry)
{
    Start(0, "none");
    CreateTelemetry();
    Log("Dropped");
    server->SetFailures(0);
    system.StopActor(telemetry, 30); // the final flush has nothing to post
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(TelemetryActorTest, StopPostsWhatIsPendingAndEmptyReferenceIsIgnored)
{
    Start(0);
    auto gate = std::make_shared<StateOverrideRef>(headers);
    params.webServiceHeaders = gate;
    CreateTelemetry();
    Log("Pending");
    EXPECT_TRUE(server->Requests().empty());
    gate->state = ActorState::RUNNING;
    system.StopActor(telemetry, 30);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(Names(requests[0].body), ::testing::ElementsAre("Pending"));
    LogTelemetry(nullptr, "Nothing", nullptr, std::nullopt);
}
