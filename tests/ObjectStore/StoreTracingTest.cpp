// The cloud stores' data operations record their entry and exit in the store's event tracer.

#include <gtest/gtest.h>

#include <sstream>

#include "AzureTestSupport.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "S3TestSupport.h"
#include "ScriptedHttpServer.h"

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
        for (const std::string& event :
             {"1, \"PutObject\", \"key\", 4)", "1, \"PutObject exited\", ", "2, \"GetObject\", \"key\", 0, 4)",
              "2, \"GetObject exited\", ", "3, \"HeadObject\", \"key\")", "3, \"HeadObject exited\", ",
              "4, \"DeleteObject\", \"key\")", "4, \"DeleteObject exited\", "})
            EXPECT_NE(c.events.find(event), std::string::npos) << c.tracer << ": " << event << "\n" << c.events;
    }
}
