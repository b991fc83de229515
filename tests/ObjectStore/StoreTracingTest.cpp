// The cloud stores' data operations record their entry and exit in the store's event tracer.

#include <gtest/gtest.h>

#include <sstream>

#include "AzureTestSupport.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "S3TestSupport.h"
#include "ScriptedHttpServer.h"
#include "TestSupport/LogCapture.h"

namespace
{
void Answer(ScriptedHttpServer::Exchange& x)
{
    if (x.method == "GET")
        return x.Respond(206, {{"Content-Range", "bytes 0-3/4"}}, "data");
    if (x.method == "HEAD")
        return x.Respond(200, {{"Content-Length", "4"}, {"Last-Modified", "Fri, 01 Jan 2021 00:00:00 GMT"}}, "", false);
    x.Respond(x.method == "PUT" ? 201 : 202);
}

// Runs the four data operations on `store` with tracing on and returns what the tracer recorded.
template <class Face> std::string TraceOperations(Face& store, const std::string& tracerName)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    const bool wasEnabled = manager.IsTracingEnabled();
    manager.EnableTracing();
    EventTracer* tracer = GetEventTracer(tracerName);
    tracer->Start();
    std::ostringstream drained;
    tracer->DumpEvents(drained);
    char memory[4];
    BasicMutableBuffer buffer(memory, sizeof memory);
    store.PutObject("bucket", "key", MemRange("data", 4), ObjectStoreRetryStrategy::NoRetry);
    store.GetObject("bucket", "key", &buffer, 0, GetObjectOptions());
    store.HeadObject("bucket", "key");
    store.DeleteObject("bucket", "key");
    std::ostringstream dump;
    tracer->DumpEvents(dump);
    if (!wasEnabled)
        manager.DisableTracing();
    return dump.str();
}
} // namespace

TEST(StoreTracingTest, DataOperationsTraceTheirEntryAndExit)
{
    ScriptedHttpServer server(&Answer);
    S3StoreHarness s3(LocalS3Config(server.Endpoint()));
    AzureStoreHarness azure(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
    struct Case
    {
        std::string tracer;
        std::string events;
    };
    const std::vector<Case> cases = {
        {"s3store", TraceOperations(*s3.store, "s3store")},
        {"azurestore", TraceOperations(*azure.store, "azurestore")},
    };
    // Entry: call id, short name, the operation's values; exit: the same id, the name + " exited", time.
    for (const Case& c : cases)
    {
        for (const char* event :
             {"1, \"PutObject\", \"key\", 4)", "1, \"PutObject exited\", ", "2, \"GetObject\", \"key\", 0, 4)",
              "2, \"GetObject exited\", ", "3, \"HeadObject\", \"key\")", "3, \"HeadObject exited\", ",
              "4, \"DeleteObject\", \"key\")", "4, \"DeleteObject exited\", "})
            EXPECT_NE(c.events.find(event), std::string::npos) << c.tracer << ": " << event << "\n" << c.events;
    }
}

TEST(StoreTracingTest, TheDebugLogCarriesNoKeyTokenOrSignature)
{
    // Failures too: their texts are the ones most likely to quote a request.
    ScriptedHttpServer server(
        [](ScriptedHttpServer::Exchange& x)
        {
            if (x.target.find("fail") != std::string::npos)
                return x.Respond(403, {{"Set-Cookie", "session=s3cr3t-cookie"}},
                                 "<Error><Code>SignatureDoesNotMatch</Code><Message>no</Message></Error>");
            Answer(x);
        });
    LogCapture capture("", LogLevel::Trace);
    {
        ObjectStoreProviderConfig s3Config = LocalS3Config(server.Endpoint(), "AKIDSECRETLOG", "s3-secret-key-text");
        S3StoreHarness s3(s3Config);
        TraceOperations(*s3.store, "s3store");
        char memory[4];
        BasicMutableBuffer buffer(memory, sizeof memory);
        EXPECT_THROW(s3.store->GetObject("bucket", "fail", &buffer, 0, {}), ObjectStoreException);
        AzureStoreHarness azure(LocalAzureConfig(server.Url() + "/devstoreaccount1"));
        TraceOperations(*azure.store, "azurestore");
        EXPECT_THROW(azure.store->HeadObject("bucket", "fail"), ObjectStoreException);
    }
    const std::string all = capture.All();
    EXPECT_FALSE(all.empty());
    for (const std::string& secret : {std::string("s3-secret-key-text"), std::string("AKIDSECRETLOG"),
                                      std::string(Azure::StorageAccount::DEVELOPMENT_KEY), std::string("Signature="),
                                      std::string("SharedKey"), std::string("s3cr3t-cookie"), std::string("sig=")})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
}
