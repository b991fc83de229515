#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <Poco/Net/NameValueCollection.h>
#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "Rest/HttpHandler.h"
#include "Rest/RequestSourceHttpHeader.h"
#include "Rest/Utils.h"

namespace
{

// Serves GET only and records the paths it saw.
class GetOnlyHandler : public HttpHandler
{
public:
    void HttpGet(const std::string& path, const HttpHeaders&, const HttpParameters&, std::istream*,
                 std::ostream* out) override
    {
        if (path != "known")
            DefaultHttpHandler(path, {}, {}, nullptr, nullptr);
        seen.push_back(path);
        *out << "ok";
    }
    std::vector<std::string> seen;
};

} // namespace

TEST(HttpHandlerTest, DispatchesOverriddenMethodAndRefusesOthers)
{
    GetOnlyHandler handler;
    HttpHeaders headers;
    std::ostringstream out;
    handler.OnGet("known", headers, {}, nullptr, &out);
    EXPECT_EQ(out.str(), "ok");

    auto expectNotImplemented = [&](auto call)
    {
        try
        {
            call();
            FAIL() << "no exception";
        }
        catch (const NotImplementedException& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "This operation is not implemented.");
        }
    };
    expectNotImplemented([&] { handler.OnGet("unknown", headers, {}, nullptr, &out); });
    expectNotImplemented([&] { handler.OnPost("known", headers, {}, nullptr, &out); });
    expectNotImplemented([&] { handler.OnPut("known", headers, {}, nullptr, &out); });
    expectNotImplemented([&] { handler.OnDelete("known", headers, {}, nullptr, &out); });
}

TEST(HttpHandlerTest, StoppedHandlerRefusesRequests)
{
    GetOnlyHandler handler;
    HttpHeaders headers;
    std::ostringstream out;
    handler.OnUnregister();
    try
    {
        handler.OnGet("known", headers, {}, nullptr, &out);
        FAIL() << "no exception";
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "Calling a stopped handler");
    }
    EXPECT_TRUE(handler.seen.empty());
}

namespace
{

// True when thread `tid` of this process is asleep in the kernel (state S or D) or no longer exists.
bool SleepsOrEnded(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t end = line.rfind(") ");
    return end != std::string::npos && end + 2 < line.size() && (line[end + 2] == 'S' || line[end + 2] == 'D');
}

// Waits (at most 20 s, so a broken case fails instead of hanging) until `condition` holds.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Blocks inside GET until released, to show that requests on one handler do not overlap.
class BlockingHandler : public HttpHandler
{
public:
    void HttpGet(const std::string&, const HttpHeaders&, const HttpParameters&, std::istream*, std::ostream*) override
    {
        const int now = ++active;
        maxActive = std::max(maxActive.load(), now);
        entered = true;
        while (!release)
            std::this_thread::yield();
        --active;
        ++served;
    }
    std::atomic<int> active{0}, maxActive{0}, served{0};
    std::atomic<bool> entered{false}, release{false};
};

} // namespace

TEST(HttpHandlerTest, RequestsAreSerialisedAndUnregisterWaitsForTheRunningOne)
{
    BlockingHandler handler;
    HttpHeaders headers;
    std::thread first([&] { handler.OnGet("", headers, {}, nullptr, nullptr); });
    while (!handler.entered)
        std::this_thread::yield();
    std::atomic<bool> secondRefused{false};
    std::thread second(
        [&]
        {
            try
            {
                handler.OnGet("", headers, {}, nullptr, nullptr);
            }
            catch (const InvalidStateException&)
            {
                secondRefused = true;
            }
        });
    std::atomic<bool> unregistered{false};
    std::atomic<pid_t> unregisterThread{0};
    std::thread unregister(
        [&]
        {
            unregisterThread = ::gettid();
            handler.OnUnregister();
            unregistered = true;
        });
    // Once the unregistering thread sleeps in the kernel (on the handler's lock) or has ended, it has gone as
    // far as it can while the first request runs.
    ASSERT_TRUE(WaitUntil([&] { return unregisterThread != 0 && SleepsOrEnded(unregisterThread); }));
    EXPECT_FALSE(unregistered.load());
    handler.release = true;
    first.join();
    unregister.join();
    second.join();
    EXPECT_EQ(handler.maxActive.load(), 1);
    // The second request either ran after the first or was refused after the unregistration.
    EXPECT_EQ(handler.served.load() + (secondRefused ? 1 : 0), 2);
    EXPECT_TRUE(unregistered.load());
}

TEST(RestUtilsTest, ParameterLookupIgnoresCaseAndTakesTheFirst)
{
    const HttpParameters parameters{{"Name", "1"}, {"name", "2"}, {"empty", ""}};
    ASSERT_NE(FindParameter(parameters, "NAME"), parameters.end());
    EXPECT_EQ(FindParameter(parameters, "NAME")->second, "1");
    EXPECT_EQ(FindParameter(parameters, "nam"), parameters.end());
    EXPECT_EQ(GetParameterValue(parameters, "NAME", true), "1");
    EXPECT_EQ(GetParameterValue(parameters, "missing", false), "");
    EXPECT_EQ(GetParameterValueOr(parameters, "empty", "dflt"), "dflt");
    EXPECT_EQ(GetParameterValueOr(parameters, "missing", "dflt"), "dflt");
    EXPECT_EQ(GetParameterValueOr(parameters, "name", "dflt"), "1");

    for (const char* name : {"empty", "Missing"})
    {
        try
        {
            GetParameterValue(parameters, name, true);
            FAIL() << name;
        }
        catch (const InvalidArgumentException& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)),
                      std::string("Empty required parameter '") + name + "' is not allowed!");
        }
    }
}

TEST(RestUtilsTest, RequestSourceHeader)
{
    HttpHeaders headers;
    EXPECT_EQ(RequestSourceHttpHeader::GetValue(headers), "DirectRest");
    headers.add("nimbrel-request-source", "Cli"); // name case differs: not recognised
    EXPECT_EQ(RequestSourceHttpHeader::GetValue(headers), "DirectRest");
    headers.add("Nimbrel-Request-Source", "DesktopClient");
    EXPECT_EQ(RequestSourceHttpHeader::GetValue(headers), "DesktopClient");

    HttpHeaders bad;
    bad.add("Nimbrel-Request-Source", "cli");
    try
    {
        RequestSourceHttpHeader::GetValue(bad);
        FAIL();
    }
    catch (const InternalErrorException& e)
    {
        EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "Unknown http request source: cli");
    }
    EXPECT_NO_THROW(RequestSourceHttpHeader::ValidateValue("Cli"));
}
