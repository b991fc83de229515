#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "Common/Exception/StartupExceptions.h"
#include "DevSupport/DebugAction.h"
#include "DevSupport/DebugInit.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "DevSupport/RaiseAction.h"
#include "KeyStore/Common/KeyStoreExceptions.h"
#include "KeyStore/KeyStoreLibrary.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "ObjectStore/ObjectStoreLibrary.h"

namespace
{
class DebugPointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The whole action table, as the daemon has it after each area's initialisation.
        InitKeyStoreLibrary();
        InitObjectStoreLibrary();
        InitDebugPoints();
        control = Singleton<DebugPointManager>::Instance().GetControl();
    }

    DebugPoint* Point(const std::string& name, unsigned line = 1)
    {
        return Singleton<DebugPointManager>::Instance().GetDebugPoint(name, "file.cpp", line, "Fn");
    }

    // Hits the point n times; returns the 1-based hits on which the action fired (it raises).
    static std::vector<int> FiredHits(DebugPoint* point, int n)
    {
        std::vector<int> fired;
        for (int i = 1; i <= n; ++i)
        {
            try
            {
                point->Hit();
            }
            catch (const IoException&)
            {
                fired.push_back(i);
            }
        }
        return fired;
    }

    std::shared_ptr<DebugPointControl> control;
};

int SiteWithDebugPoint()
{
    DEBUG_POINT("Test.Site");
    return 1;
}
} // namespace

TEST_F(DebugPointTest, TimesAndStepSelectTheFiringHits)
{
    struct Case
    {
        int times, step, hits;
        std::vector<int> fired;
    };
    const std::vector<Case> cases = {
        {3, 2, 6, {1, 3}}, {0, 1, 4, {1, 2, 3, 4}}, {5, 2, 8, {1, 3, 5}}, {-1, 1, 3, {}}, {1, 1, 3, {1}}};
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string name = "Test.Times" + std::to_string(n++);
        auto* point = Point(name);
        control->Arm(name, "RaiseIoException", c.times, c.step);
        EXPECT_EQ(FiredHits(point, c.hits), c.fired) << name;
        if (c.times < 0)
        {
            EXPECT_EQ(point->GetHitCount(), 0);
        }
        // Arming again restarts the count.
        control->Arm(name, "RaiseIoException", c.times, c.step);
        EXPECT_EQ(FiredHits(point, c.hits), c.fired) << name;
    }
}

TEST_F(DebugPointTest, PendingArmFiresOnFirstPassAndSitesShareANamedPoint)
{
    control->Arm("Test.Site", "RaiseIoException", 0, 1);
    // A site registers its point once for the process's life: only the first run sees the arm pending.
    static bool firstRun = true;
    if (std::exchange(firstRun, false))
    {
        EXPECT_THAT(control->ListDebugPoints(), ::testing::Not(::testing::Contains("Test.Site")));
    }
    try
    {
        SiteWithDebugPoint();
        FAIL() << "expected the armed action to raise";
    }
    catch (const IoException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "I/O error.");
        EXPECT_THAT(GetExceptionWrapper(e).GetArguments(), ::testing::ElementsAre("RAISED BY DEBUGPOINT!!!"));
    }
    EXPECT_THAT(control->ListDebugPoints(), ::testing::Contains("Test.Site"));
    auto* shared = Point("Test.Site", 999);
    EXPECT_NE(shared->GetLine(), 999u);
    EXPECT_EQ(shared->GetFunction(), "{anonymous}::SiteWithDebugPoint");
    control->Disarm("Test.Site");
    EXPECT_EQ(SiteWithDebugPoint(), 1);
    control->Disarm("Test.NeverRegistered"); // not an error
}

// Sites name their points and conditions with the shared constants; an operator names them by their text.
TEST_F(DebugPointTest, NamedSitesAnswerToTheirSpelledNames)
{
    const auto site = []
    {
        DEBUG_POINT(DebugPointNames::CacheRecover);
        return DEBUG_CONDITION(DebugConditionNames::InjectBitFlip);
    };
    EXPECT_FALSE(site());
    const std::string point = std::string("Cache.") + "Recover"; // the operator's own copy of the text
    control->Arm(point, "RaiseIoException", 1, 1);
    EXPECT_THROW(site(), IoException);
    EXPECT_THAT(control->ListDebugPoints(), ::testing::Contains(point));
    control->SetCondition(std::string("Inject") + "BitFlip", {true, 1});
    EXPECT_TRUE(site());
    EXPECT_FALSE(site()); // counted once
    control->Disarm(point);
    control->ResetCondition("InjectBitFlip");
}

TEST_F(DebugPointTest, InjectedExceptionsDeriveFromTheirAreasBaseClasses)
{
    const std::vector<std::pair<std::string, std::string>> actions = {
        {"RaiseObjectNotFoundException", "Object not found!"},
        {"RaiseObjectStoreInjectedException", "Injected failure!"},
        {"RaiseObjectStoreAccessDeniedException", "Access denied!"},
        {"RaiseExpiredPresignedUrlException", "Access Denied - Request has expired"}};
    for (const auto& [action, text] : actions)
    {
        Point("Test.Raise." + action);
        control->Arm("Test.Raise." + action, action, 0, 1);
        try
        {
            Point("Test.Raise." + action)->Hit();
            ADD_FAILURE() << action;
        }
        catch (const ObjectStoreException& e)
        {
            EXPECT_STREQ(GetExceptionInnerWhat(e), text.c_str());
        }
    }
    Point("Test.Raise.Corrupt");
    control->Arm("Test.Raise.Corrupt", "RaiseDataCorruptedException", 0, 1);
    EXPECT_THROW(Point("Test.Raise.Corrupt")->Hit(), CriticalVolmarkStartupException);
    EXPECT_THROW(control->Arm("Test.Raise.Corrupt", "NoSuchAction", 0, 1), InvalidArgumentException);
}

TEST_F(DebugPointTest, ActionTableConditionsAndEvents)
{
    EXPECT_EQ(control->DebugActionsCount(), 17u);
    EXPECT_EQ(
        control->ListActions(),
        (std::vector<std::string>{"Crash", "RaiseAssertionFailedException", "RaiseDataCorruptedException",
                                  "RaiseExpiredPresignedUrlException", "RaiseInitException",
                                  "RaiseInvalidArgumentException", "RaiseIoException", "RaiseKeyStoreCommitException",
                                  "RaiseObjectNotFoundException", "RaiseObjectStoreAccessDeniedException",
                                  "RaiseObjectStoreInjectedException", "RaiseUnsupportedLayoutFeatureException",
                                  "Segfault", "StackOverflow", "Suspend", "Wait15", "Wait3"}));

    control->SetCondition("Test.Counted", {true, 2});
    control->SetCondition("Test.Counted", {true, 9}); // keeps the stored count
    std::vector<bool> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(DEBUG_CONDITION("Test.Counted"));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false}));
    EXPECT_THAT(control->ListConditions(), ::testing::Contains("Test.Counted"));
    control->ResetCondition("Test.Counted");
    control->SetCondition("Test.Always", {});
    EXPECT_TRUE(DEBUG_CONDITION("Test.Always"));
    EXPECT_TRUE(DEBUG_CONDITION("Test.Always"));
    control->ResetCondition("Test.Always");
    EXPECT_FALSE(DEBUG_CONDITION("Test.Always"));

    int calls = 0;
    auto& manager = Singleton<DebugPointManager>::Instance();
    // Events are never removed: each run of the test makes one of its own.
    static int run = 0;
    const std::string event = "Test.Event." + std::to_string(run++);
    EXPECT_TRUE(manager.CreateDebugEvent(event, [&, event](const std::string& name) { calls += name == event; }));
    EXPECT_FALSE(manager.CreateDebugEvent(event, [&](const std::string&) { calls += 100; }));
    EXPECT_TRUE(control->TriggerEvent(event));
    EXPECT_FALSE(control->TriggerEvent("Test.NoEvent"));
    EXPECT_EQ(calls, 1);
}

TEST(DebugPointRegistryTest, CoreKnowsOnlyCommonAndAreasAddTheirOwn)
{
    DebugPointManager manager; // a manager of its own: no area has registered anything with it
    auto control = manager.GetControl();
    EXPECT_EQ(control->ListActions(),
              (std::vector<std::string>{"Crash", "RaiseAssertionFailedException", "RaiseInitException",
                                        "RaiseInvalidArgumentException", "RaiseIoException",
                                        "RaiseUnsupportedLayoutFeatureException", "Segfault", "StackOverflow",
                                        "Suspend", "Wait15", "Wait3"}));
    EXPECT_THROW(control->Arm("Test.Registry", "RaiseKeyStoreCommitException", 0, 1), InvalidArgumentException);

    manager.RegisterAction(std::make_shared<RaiseAction<KeyStoreCommitException>>("KeyStoreCommitException", "first"));
    manager.RegisterAction(std::make_shared<RaiseAction<KeyStoreCommitException>>("KeyStoreCommitException", "second"));
    EXPECT_EQ(control->DebugActionsCount(), 12u);
    control->Arm("Test.Registry", "RaiseKeyStoreCommitException", 0, 1);
    auto* point = manager.GetDebugPoint("Test.Registry", "file.cpp", 1, "Fn");
    try
    {
        point->Hit();
        FAIL() << "expected the registered action to raise";
    }
    catch (const KeyStoreCommitException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "first"); // the first registration of a name stays
    }
}

TEST_F(DebugPointTest, ProcessEndingActionsGoThroughTheHook)
{
    std::vector<std::string> ended;
    DebugAction::SetProcessEndHook([&](const std::string& action) { ended.push_back(action); });
    for (const char* action : {"Crash", "Segfault", "StackOverflow"})
    {
        const std::string name = std::string("Test.End.") + action;
        Point(name)->Hit();
        control->Arm(name, action, 1, 1);
        Point(name)->Hit();
    }
    DebugAction::SetProcessEndHook(nullptr);
    EXPECT_EQ(ended, (std::vector<std::string>{"Crash", "Segfault", "StackOverflow"}));
}

TEST_F(DebugPointTest, ConcurrentHitsAndArmsSeeWholeArms)
{
    // Hits race with arming and disarming; every hit must see one consistent arm: with times 1 at most
    // one hit per arm fires, and a hit never uses an action after its disarm has returned.
    auto* point = Point("Test.Race");
    std::atomic<bool> stop{false};
    std::atomic<int> fired{0};
    std::vector<std::thread> hitters;
    for (int t = 0; t < 4; ++t)
        hitters.emplace_back(
            [&]
            {
                while (!stop)
                {
                    try
                    {
                        point->Hit();
                    }
                    catch (const IoException&)
                    {
                        ++fired;
                    }
                }
            });
    const int arms = 2000;
    for (int i = 0; i < arms; ++i)
    {
        control->Arm("Test.Race", "RaiseIoException", 1, 1);
        control->Disarm("Test.Race");
    }
    stop = true;
    for (auto& t : hitters)
        t.join();
    EXPECT_LE(fired.load(), arms);
    const int before = fired.load();
    point->Hit(); // disarmed
    EXPECT_EQ(fired.load(), before);
}
