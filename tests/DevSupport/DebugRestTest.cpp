#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include <Poco/Net/NameValueCollection.h>

#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"
#include "DevSupport/DebugInit.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/Rest/DebugHandlers.h"
#include "DevSupport/Rest/DebugRest.h"
#include "DevSupport/Rest/ProfileRest.h"
#include "KeyStore/KeyStoreLibrary.h"
#include "ObjectStore/ObjectStoreLibrary.h"

namespace
{
struct Request
{
    std::string verb;
    std::string path;
    HttpParameters parameters;
    std::string answerOrError; // the JSON answer (GET), or the error text the request must fail with
    bool fails = false;
};

std::string RunRequest(HttpHandler& handler, const Request& r)
{
    Poco::Net::NameValueCollection headers;
    std::ostringstream out;
    std::istringstream in;
    if (r.verb == "GET")
        handler.OnGet(r.path, headers, r.parameters, &in, &out);
    else if (r.verb == "PUT")
        handler.OnPut(r.path, headers, r.parameters, &in, &out);
    else if (r.verb == "POST")
        handler.OnPost(r.path, headers, r.parameters, &in, &out);
    else
        handler.OnDelete(r.path, headers, r.parameters, &in, &out);
    return out.str();
}

void RunTable(HttpHandler& handler, const std::vector<Request>& requests)
{
    for (const auto& r : requests)
    {
        SCOPED_TRACE(r.verb + " " + r.path);
        if (r.fails)
        {
            try
            {
                RunRequest(handler, r);
                ADD_FAILURE() << "expected failure " << r.answerOrError;
            }
            catch (const std::exception& e)
            {
                EXPECT_STREQ(GetExceptionInnerWhat(e), r.answerOrError.c_str());
            }
        }
        else
        {
            const auto answer = RunRequest(handler, r);
            if (!r.answerOrError.empty())
            {
                EXPECT_EQ(answer, r.answerOrError);
            }
        }
    }
}
} // namespace

TEST(DebugRest, RequestsAndAnswers)
{
    InitKeyStoreLibrary();
    InitObjectStoreLibrary();
    InitDebugPoints();
    auto handler = std::dynamic_pointer_cast<DebugRest>(GetDebugPointsHttpHandler());
    ASSERT_TRUE(handler);
    auto control = Singleton<DebugPointManager>::Instance().GetControl();
    const std::string notImplemented = "This operation is not implemented.";
    const std::string armBoth = "debug/arm requires both 'point' and 'action' parameters";
    const std::string fire = "fire requires an 'event' name of an existing event";
    RunTable(*handler, {
                           {"PUT", "arm", {{"point", "Rest.P"}}, armBoth, true},
                           {"PUT", "arm", {{"step", "0"}}, "step cannot be 0", true},
                           {"PUT",
                            "arm",
                            {{"point", "Rest.P"}, {"action", "Wait3"}, {"times", "x"}},
                            "Invalid integer parameter",
                            true},
                           {"PUT", "arm", {{"Point", "Rest.P"}, {"action", "Wait3"}}, armBoth, true},
                           {"PUT", "arm", {{"point", "Rest.P"}, {"action", "RaiseIoException"}, {"times", "+2"}}, ""},
                           {"PUT", "disarm", {}, "disarm requires a 'point' parameter", true},
                           {"PUT", "disarm", {{"point", "Rest.P"}}, ""},
                           {"PUT", "trigger", {}, fire, true},
                           {"PUT", "trigger", {{"event", "Rest.NoSuchEvent"}}, fire, true},
                           {"PUT", "set", {}, "set requires a 'condition' parameter", true},
                           {"PUT", "set", {{"condition", "Rest.C"}, {"timesToOccur", "0"}}, ""},
                           {"PUT", "reset", {}, "reset requires a 'condition' parameter", true},
                           {"PUT", "reset", {{"condition", "Rest.C"}}, ""},
                           {"GET", "nowhere", {}, notImplemented, true},
                           {"POST", "arm", {}, notImplemented, true},
                           {"DELETE", "arm", {}, notImplemented, true},
                       });
    EXPECT_FALSE(DEBUG_CONDITION("Rest.C"));
    // A pending arm is not a point; a set condition is listed until reset.
    EXPECT_THAT(RunRequest(*handler, {"GET", "points", {}, ""}), ::testing::Not(::testing::HasSubstr("Rest.P")));
    RunTable(*handler, {{"PUT", "set", {{"condition", "Rest.Listed"}, {"timesToOccur", "0"}}, ""}});
    EXPECT_THAT(RunRequest(*handler, {"GET", "conditions", {}, ""}),
                ::testing::HasSubstr("\"conditions\": [\n        \"Rest.Listed\""));

    const std::string info = RunRequest(*handler, {"GET", "info", {}, ""});
    EXPECT_THAT(info, ::testing::HasSubstr("\"debugActionsCount\": 17"));
    EXPECT_LT(info.find("debugActionsCount"), info.find("debugConditonsCount"));
    EXPECT_LT(info.find("debugPointsCount"), info.find("enabled"));
    EXPECT_THAT(RunRequest(*handler, {"GET", "actions", {}, ""}), ::testing::HasSubstr("\"Wait15\""));

    handler->OnUnregister();
    RunTable(*handler, {{"GET", "info", {}, "Calling a stopped handler", true}});
}

TEST(ProfileRest, RequestsAndAnswers)
{
    ProfileRest handler;
    ProfileManager::enabled = false;
    RunTable(handler, {
                          {"GET", "info", {}, "{\n    \"enabled\": false,\n    \"profilersCount\": -1\n}"},
                          {"GET", "profilers", {}, "{}"},
                          {"GET", "profilers", {{"JSON", ""}}, "{}"},
                          {"PUT", "reset", {}, "This operation is not implemented.", true},
                          {"PUT", "enable", {}, ""},
                      });
    EXPECT_TRUE(ProfileManager::enabled);
    Singleton<ProfileManager>::Instance().Get<Profiler>("Rest.Profiled")->TakeSample(std::chrono::milliseconds(3));
    const auto json = RunRequest(handler, {"GET", "profilers", {{"Json", "1"}}, ""});
    EXPECT_THAT(json, ::testing::HasSubstr(R"({"name":"Rest.Profiled","count":1,"avg":3,"min":3,"max":3,"sd":0})"));
    const auto text = RunRequest(handler, {"GET", "profilers", {}, ""});
    EXPECT_THAT(text, ::testing::StartsWith("{\"text\":[\"Profiler name "));
    EXPECT_THAT(text, ::testing::HasSubstr("Rest.Profiled"));
    RunTable(handler, {{"PUT", "reset", {}, ""},
                       {"PUT", "disable", {}, ""},
                       {"PUT", "other", {}, "This operation is not implemented.", true}});
    EXPECT_EQ(Singleton<ProfileManager>::Instance().Get<Profiler>("Rest.Profiled")->Iterations(), 0u);
    EXPECT_FALSE(ProfileManager::enabled);
}
