// The remote cache's setting, its configuration actor (over a configuration manager double) and its REST
// handler (over a real configuration actor, a scripted object store and an in-memory engine).

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "ObjectStore/RemoteCache/Actors/RemoteCacheActor.h"
#include "ObjectStore/RemoteCache/Rest/RemoteCacheRest.h"
#include "ObjectStore/RemoteCache/Settings/RemoteCacheSettings.h"
#include <Poco/Net/NameValueCollection.h>

#include "FileSystem/Client/ClientSettingsBuilder.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "Sdk/FakeEngine.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ScriptedObjectStore.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
Config::Setting Location(const std::string& value)
{
    return Config::Setting("Corvane.Location", value);
}

// Records every configuration it hears, on the actor's thread.
class Recorder
{
public:
    void Hear(const std::optional<RemoteCacheConfiguration>& configuration)
    {
        std::lock_guard lock(m_mutex);
        heard.push_back(configuration);
    }
    RemoteCacheConfigHandler Handler() { return MakeExternalMethodEventHandler(this, &Recorder::Hear); }
    std::vector<std::optional<RemoteCacheConfiguration>> Heard()
    {
        std::lock_guard lock(m_mutex);
        return heard;
    }

private:
    std::mutex m_mutex;
    std::vector<std::optional<RemoteCacheConfiguration>> heard;
};

struct RemoteCacheHarness
{
    explicit RemoteCacheHarness(Config::SettingList settings, bool isAdmin = true)
    {
        manager = new ConfigManagerDouble;
        manager->SetTarget("Corvane", std::move(settings));
        configManager = system.CreateActorOf("ConfigManager", [this] { return manager; });
        actor = system.CreateActorOf(RemoteCacheActor::ACTOR_NAME,
                                     [=, this] { return new RemoteCacheActor(configManager, isAdmin); });
    }
    ~RemoteCacheHarness() { system.Destroy(30); }

    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, actor, method, std::forward<Args>(args)...);
    }

    ActorSystem system;
    ConfigManagerDouble* manager = nullptr;
    std::shared_ptr<ActorRefBase> configManager;
    std::shared_ptr<ActorRefBase> actor;
};
} // namespace

TEST(RemoteCacheSettingsTest, TheLocationSettingIsDefinedAsTheSectionAsks)
{
    const Config::SettingDefinitionList& definitions = Config::GetRemoteCacheSettingDefinitions();
    EXPECT_EQ(&definitions, &Config::GetRemoteCacheSettingDefinitions());
    ASSERT_EQ(definitions.size(), 1u);
    const Config::SettingDefinition& location = definitions[0];
    EXPECT_EQ(location.GetFullName(), "Corvane.Location");
    const Config::SettingTemplate& t = location.GetTemplate();
    EXPECT_EQ(Config::Setting::ToString(t.GetDefault()), "");
    EXPECT_EQ(t.GetEffect(), Config::SettingTemplate::Immediate);
    EXPECT_EQ(t.GetConfigurable(), Config::SettingTemplate::Yes);
    EXPECT_EQ(t.GetVisibility(), 0);
    EXPECT_EQ(t.GetEncryption(), Config::SettingTemplate::Client);
    EXPECT_EQ(t.GetLocality(), Config::SettingTemplate::LocalAndGlobal);
    EXPECT_EQ(t.GetDescription(), "Location of the Corvane proxy.");
    EXPECT_EQ(t.GetTypeDescription(), "IP or hostname (and optionally port).");

    struct Row
    {
        std::string value;
        bool valid;
    };
    for (const Row& row :
         {Row{"", true}, Row{"cache.local", true}, Row{"cache.local:8080", true}, Row{"https://10.0.0.1:8443", true},
          Row{"http://[::1]:80", true}, Row{"cache/", false}, Row{"http://cache/", false}, Row{"cache:0", false},
          Row{"cache:65536", false}, Row{"cache:", false}, Row{"user@cache", false}, Row{"ftp://cache", false}})
        EXPECT_EQ(t.GetValidator()(TupleElement(row.value)), row.valid) << row.value;
    EXPECT_EQ(t.GetParser()(" Cache.Local:8080 ", "Corvane.Location"), "cache.local:8080");
    EXPECT_EQ(t.GetParser()("HTTPS://Cache", "Corvane.Location"), "https://cache");

    for (const VolmarkVersion version : {VolmarkV4, VolmarkV7, VolmarkV10})
    {
        Config::ClientSettingsBuilder builder;
        builder.RegisterDefinitionsForVersion(version);
        EXPECT_EQ(builder.Has("Corvane.Location"), version >= VolmarkV7) << version;
    }

    RemoteCacheSettings settings;
    EXPECT_FALSE(settings.IsLocationConfigured());
    const auto effective = settings.GetVariableEffectiveConfig();
    ASSERT_EQ(effective.size(), 1u);
    EXPECT_EQ(effective.begin()->first, "Corvane.Location");
    EXPECT_EQ(effective.begin()->second.effectiveValue->ToString(), "");
    settings.Apply({Location("a:1"), Config::Setting("Corvane.Other", "x"), Location("b:2")});
    EXPECT_EQ(settings.GetLocation(), "b:2") << "the last one wins";
    settings.Apply({Config::Setting("Corvane.Other", "y")});
    EXPECT_EQ(settings.GetLocation(), "b:2") << "a list without the key leaves the location";
    settings.Apply({Location("")});
    EXPECT_FALSE(settings.IsLocationConfigured());
    EXPECT_TRUE(settings.GetConfigStatus().empty());
}

TEST(RemoteCacheActorTest, EveryAppliedListIsAnnouncedToEachObserverOnce)
{
    RemoteCacheHarness harness({Location("https://cache.local:8443")});
    EXPECT_EQ(harness.Call(&RemoteCacheBase::TryGetConfiguration),
              RemoteCacheConfiguration("https://cache.local:8443"));
    EXPECT_EQ(harness.manager->Registrations(), (std::vector<std::string>{"RemoteCacheActor for Corvane"}));

    Recorder recorder;
    harness.Call(&RemoteCacheConfigObservableBase::RegisterRemoteCacheConfigObserver, recorder.Handler());
    harness.Call(&RemoteCacheConfigObservableBase::RegisterRemoteCacheConfigObserver, recorder.Handler());
    EXPECT_TRUE(recorder.Heard().empty()) << "registering calls nothing";

    struct Step
    {
        Config::SettingList settings;
        std::optional<std::string> location;
        bool https;
    };
    const std::vector<Step> steps = {
        {{Location("cache.local:8080")}, "cache.local:8080", false},
        {{Location("cache.local:8080")}, "cache.local:8080", false}, // unchanged, announced again
        {{Config::Setting("Corvane.Other", "x")}, "cache.local:8080", false},
        {{Location("http://cache")}, "http://cache", false},
        {{Location("https://cache")}, "https://cache", true},
        {{Location("")}, std::nullopt, false},
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        harness.Call(&Config::Configurable::SetConfig, steps[i].settings);
        const auto heard = recorder.Heard();
        ASSERT_EQ(heard.size(), i + 1) << "one announcement per list, however often the observer registered";
        EXPECT_EQ(heard.back().has_value(), steps[i].location.has_value()) << i;
        if (heard.back())
        {
            EXPECT_EQ(heard.back()->location, *steps[i].location);
            EXPECT_EQ(heard.back()->isHttps, steps[i].https) << *steps[i].location;
        }
        EXPECT_EQ(harness.Call(&RemoteCacheBase::TryGetConfiguration), heard.back());
    }

    harness.Call(&RemoteCacheConfigObservableBase::DeregisterRemoteCacheConfigObserver, recorder.Handler());
    harness.Call(&RemoteCacheConfigObservableBase::DeregisterRemoteCacheConfigObserver, recorder.Handler());
    harness.Call(&Config::Configurable::SetConfig, Config::SettingList{Location("x:1")});
    EXPECT_EQ(recorder.Heard().size(), steps.size()) << "a deregistered observer hears nothing more";
    const auto effective = harness.Call(&Config::Configurable::GetVariableEffectiveConfig);
    EXPECT_EQ(effective.at("Corvane.Location").effectiveValue->ToString(), "x:1");
}

TEST(RemoteCacheActorTest, TheCacheIsUsableOnlyWithALocationAndAnAdministrator)
{
    struct Row
    {
        std::string location;
        bool isAdmin;
        bool usable;
    };
    for (const Row& row : {Row{"cache:1", true, true}, Row{"cache:1", false, false}, Row{"", true, false}})
    {
        RemoteCacheHarness harness({Location(row.location)}, row.isAdmin);
        EXPECT_EQ(harness.Call(&RemoteCacheBase::IsCacheEnabledAndConfigured), row.usable) << row.location;
        EXPECT_EQ(harness.Call(&RemoteCacheBase::TryGetConfiguration).has_value(), !row.location.empty());
    }
    RemoteCacheHarness harness({Location("cache:1")}, true);
    harness.Call(&Auth::UserStateObserver::OnUserPrivilegeChanged, false);
    EXPECT_FALSE(harness.Call(&RemoteCacheBase::IsCacheEnabledAndConfigured));
    EXPECT_TRUE(harness.Call(&RemoteCacheBase::TryGetConfiguration).has_value()) << "the location stays";
    harness.Call(&Auth::UserStateObserver::OnUserPrivilegeChanged, true);
    EXPECT_TRUE(harness.Call(&RemoteCacheBase::IsCacheEnabledAndConfigured));
}

namespace
{
struct PreHydrationRoots : NotImplementedFileSystemExtended
{
    std::vector<PreHydrationEntryInfo> roots;
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() override { return roots; }
};

struct RestHarness
{
    RestHarness(const std::string& location, bool isAdmin, RouterStats stats) : cache({Location(location)}, isAdmin)
    {
        store = cache.system.CreateActorOf("ObjectStore",
                                           [stats]
                                           {
                                               auto* s = new ScriptedObjectStore;
                                               s->routerStats = stats;
                                               return s;
                                           });
        rest = std::make_unique<RemoteCacheRest>(cache.actor, store, &engine, &extended);
    }
    ~RestHarness() { rest.reset(); }

    std::string Run(const char* method, const std::string& path, const HttpParameters& parameters = {})
    {
        std::istringstream in;
        std::ostringstream out;
        const HttpHeaders headers;
        const std::string failure = ThrownMessage(
            [&]
            {
                if (std::string(method) == "GET")
                    rest->OnGet(path, headers, parameters, &in, &out);
                else if (std::string(method) == "POST")
                    rest->OnPost(path, headers, parameters, &in, &out);
                else if (std::string(method) == "PUT")
                    rest->OnPut(path, headers, parameters, &in, &out);
                else
                    rest->OnDelete(path, headers, parameters, &in, &out);
            });
        return failure == NOTHING_THROWN ? out.str() : "! " + failure;
    }

    RemoteCacheHarness cache;
    std::shared_ptr<ActorRefBase> store;
    FakeEngine engine;
    PreHydrationRoots extended;
    std::unique_ptr<RemoteCacheRest> rest;
};
} // namespace

TEST(RemoteCacheRestTest, StatisticsAreWrittenSortedWithUnsignedCounters)
{
    RouterStats stats;
    stats.objectStore = {1, 2, 3, 4, 5, 6, 7};
    stats.httpStore = {18446744073709551615ull, 18446744073709551614ull, 9223372036854775808ull, 0, 0, 0, 0};
    // No location and no administrator: the statistics are served all the same.
    RestHarness harness("", false, stats);
    EXPECT_EQ(harness.Run("GET", "stats"), R"({
    "httpStore": {
        "cacheGetFallbacks": 0,
        "cacheGetTotalBytes": 0,
        "cacheGets": 9223372036854775808,
        "cacheHits": 0,
        "cacheMisses": 0,
        "directGetTotalBytes": 18446744073709551614,
        "directGets": 18446744073709551615
    },
    "objectStore": {
        "cacheGetFallbacks": 5,
        "cacheGetTotalBytes": 4,
        "cacheGets": 3,
        "cacheHits": 6,
        "cacheMisses": 7,
        "directGetTotalBytes": 2,
        "directGets": 1
    }
})");
}

TEST(RemoteCacheRestTest, RoutesChecksAndPreHydrations)
{
    const std::string notImplemented = "! This operation is not implemented.";
    const std::string notUsable = "! Corvane is not enabled and/or configured.";
    {
        RestHarness harness("cache:1", true, {});
        EXPECT_EQ(harness.Run("GET", "pre-hydrations"), "{\n    \"preHydrations\": [\n\n    ]\n}");
        harness.extended.roots = {{FileId(Version::FromString("3:17")), PreHydrationState::Completed, "/a/b"},
                                  {FileId(Version::FromString("5:1")), PreHydrationState::InProgress, "/"}};
        EXPECT_EQ(harness.Run("GET", "pre-hydrations"), R"({
    "preHydrations": [
        {
            "id": "3:17",
            "path": "/a/b",
            "state": "Completed"
        },
        {
            "id": "5:1",
            "path": "/",
            "state": "InProgress"
        }
    ]
})");
        EXPECT_EQ(harness.Run("POST", "pre-hydrations", {{"PATH", "/a/b"}}), "");
        EXPECT_EQ(harness.engine.calls, (std::vector<std::string>{"PreHydrate /a/b"}));
        for (const auto& [method, path] : std::vector<std::pair<const char*, std::string>>{{"GET", "Stats"},
                                                                                           {"GET", "stats/"},
                                                                                           {"GET", "pre-hydrations/"},
                                                                                           {"POST", "stats"},
                                                                                           {"PUT", "stats"},
                                                                                           {"DELETE", "pre-hydrations"},
                                                                                           {"GET", ""}})
            EXPECT_EQ(harness.Run(method, path), notImplemented) << method << " " << path;
    }
    for (const auto& [location, isAdmin] : std::vector<std::pair<std::string, bool>>{{"cache:1", false}, {"", true}})
    {
        RestHarness harness(location, isAdmin, {});
        EXPECT_EQ(harness.Run("POST", "pre-hydrations"), "! Missing required parameter: path")
            << "the parameter is checked first";
        EXPECT_EQ(harness.Run("POST", "pre-hydrations", {{"path", "/a"}}), notUsable);
        EXPECT_EQ(harness.Run("GET", "pre-hydrations"), notUsable);
        EXPECT_TRUE(harness.engine.calls.empty());
    }
}
