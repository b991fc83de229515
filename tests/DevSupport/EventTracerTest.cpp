#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <boost/lexical_cast.hpp>

#include <Poco/Net/NameValueCollection.h>

#include "Common/Exception/Exception.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "DevSupport/Rest/EventTracingRest.h"

namespace
{
std::string Dump(EventTracer* tracer)
{
    std::ostringstream out;
    tracer->DumpEvents(out);
    return out.str();
}

std::vector<std::string> EventLines(const std::string& dump)
{
    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string l; std::getline(in, l);)
        if (l.find(" (UTC) ") != std::string::npos)
            lines.push_back(l);
    return lines;
}

std::string Put(EventTracingRest& rest, const std::string& path, const HttpParameters& parameters)
{
    Poco::Net::NameValueCollection headers;
    std::ostringstream out;
    rest.OnPut(path, headers, parameters, nullptr, &out);
    return out.str();
}

std::string TempDir(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velor-trace-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}
} // namespace

TEST(EventTracer, BoundedQueueDumpFormatAndDrain)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    manager.EnableTracing();
    auto* tracer = GetEventTracer("Trace.Bounded");
    tracer->Trace(std::string("ignored before start"));
    tracer->Start();
    tracer->SetMaxSize(3);
    for (const char* e : {"a", "b", "c", "d"})
        tracer->Trace(std::string(e), int64_t{7});
    const auto dump = Dump(tracer);
    EXPECT_THAT(dump, ::testing::StartsWith("\nTrace.Bounded event tracer\n{\n"));
    EXPECT_THAT(dump, ::testing::EndsWith("}\n"));
    const auto lines = EventLines(dump);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z \(UTC\) \(\d+, "b", 7\))")))
        << lines[0];
    EXPECT_THAT(lines[2], ::testing::HasSubstr("d"));
    EXPECT_EQ(Dump(tracer), "\nTrace.Bounded event tracer\n{\n}\n");

    for (int i = 0; i < 5; ++i)
        tracer->Trace(static_cast<int64_t>(i));
    manager.SetTracerSize(1);
    EXPECT_EQ(tracer->Size(), 1u);
    EXPECT_EQ(manager.GetTraceInfo().maxEventsPerTracer, 1u);
    manager.SetTracerSize(100000);
}

namespace
{
int TracedFunction(EventTracer* tracer, int x)
{
    TRACE_FUNCTION(tracer, static_cast<int64_t>(x));
    return x;
}
} // namespace

TEST(EventTracer, FunctionTracePointsTraceEntryAndExit)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    const bool wasEnabled = manager.IsTracingEnabled();
    manager.EnableTracing();
    // A tracer stays started for the process's life: each run of the test takes one never started.
    static int run = 0;
    auto* tracer = GetEventTracer("Trace.Function." + std::to_string(run++));
    TracedFunction(tracer, 5); // not started: nothing
    tracer->Start();
    TracedFunction(tracer, 6);
    const auto lines = EventLines(Dump(tracer));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("TracedFunction"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr("TracedFunction exited"));
    if (!wasEnabled)
        manager.DisableTracing();
}

TEST(EventTracer, RestRoutesAndDumpFileRules)
{
    EventTracingRest rest;
    auto& manager = Singleton<EventTracerManager>::Instance();
    GetEventTracer("Trace.Rest.A");
    GetEventTracer("Trace.Rest.B");
    Put(rest, "on", {{"tracers", "Trace.Rest.A, Trace.Rest.B"}});
    EXPECT_TRUE(GetEventTracer("Trace.Rest.A")->IsActive());
    EXPECT_TRUE(GetEventTracer("Trace.Rest.B")->IsActive());
    EXPECT_THROW(Put(rest, "on", {{"tracers", "Trace.Rest.Missing"}}), InvalidArgumentException);
    GetEventTracer("Trace.Rest.A")->Trace(std::string("event-of-a"));
    GetEventTracer("Trace.Rest.B")->Trace(std::string("event-of-b"));

    const auto dir = TempDir("rest");
    // The second piece keeps its leading blank and names no tracer.
    EventTracerManager::DumpTraceEvents("Trace.Rest.A, Trace.Rest.B", "dump.etl", dir);
    std::ifstream in(dir + "/dump.etl");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_THAT(text.str(), ::testing::HasSubstr("event-of-a"));
    EXPECT_THAT(text.str(), ::testing::Not(::testing::HasSubstr("Trace.Rest.B event tracer")));

    // Only a plain file name inside the log directory; an unopenable file is an error.
    for (const std::string bad : {"../escape.etl", "/tmp/abs.etl", "sub/dir.etl", ".."})
        EXPECT_THROW(EventTracerManager::DumpTraceEvents("all", bad, dir), InvalidArgumentException) << bad;
    EXPECT_THROW(EventTracerManager::DumpTraceEvents("all", "x.etl", dir + "/missing-dir"), IoException);
    EventTracerManager::DumpTraceEvents("all", "", dir);
    EXPECT_TRUE(std::filesystem::exists(dir + "/trace.etl"));

    EXPECT_THROW(Put(rest, "dump", {{"tracers", "all"}}), InvalidArgumentException);
    EXPECT_THROW(Put(rest, "dump", {{"filename", "f"}}), InvalidArgumentException);
    Put(rest, "configure", {});
    EXPECT_EQ(manager.GetTraceInfo().maxEventsPerTracer, 100000u);
    Put(rest, "configure", {{"maxEvents", "+50"}});
    EXPECT_EQ(manager.GetTraceInfo().maxEventsPerTracer, 50u);
    EXPECT_THROW(Put(rest, "configure", {{"maxEvents", "many"}}), boost::bad_lexical_cast);
    Put(rest, "configure", {{"maxEvents", "100000"}});

    Poco::Net::NameValueCollection headers;
    std::ostringstream status;
    rest.OnGet("status", headers, {}, nullptr, &status);
    EXPECT_THAT(status.str(), ::testing::HasSubstr("\"enabled\": true"));
    EXPECT_LT(status.str().find("activeTracers"), status.str().find("inactiveTracers"));
    Put(rest, "off", {});
    EXPECT_FALSE(GetEventTracer("Trace.Rest.A")->IsActive());
    EXPECT_THROW(EventTracerManager::DumpTraceEvents("all", "x.etl", dir), InvalidStateException);
    Put(rest, "on", {});
    EXPECT_TRUE(GetEventTracer("Trace.Rest.A")->IsActive()); // started stays started
    Put(rest, "clear", {});
    EXPECT_EQ(GetEventTracer("Trace.Rest.A")->Size(), 0u);
    EXPECT_THROW(Put(rest, "nowhere", {}), NotImplementedException);
    std::filesystem::remove_all(dir);
}
