#include <fstream>
#include <map>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/Proxy/ProxyObserverBase.h"
#include "Common/Proxy/ProxyResolver.h"
#include "TestSupport/LogCapture.h"

namespace fs = boost::filesystem;

namespace
{

// An environment made of a map.
ProxyEnvironment::Reader Env(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string>
    {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// Counts the endpoints it is told about.
class CountingObserver : public ProxyObserverBase
{
public:
    void OnResolved(const boost::asio::ip::tcp::endpoint& endpoint) override
    {
        std::lock_guard lock(mutex);
        endpoints.push_back(endpoint);
    }
    void Start(Callback) override {}
    void Stop() override {}
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return endpoints.size();
    }
    std::mutex mutex;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

class ProxyResolverTest : public ::testing::Test
{
protected:
    ProxyResolverTest() : dir(fs::temp_directory_path() / fs::unique_path("velor-proxy-%%%%-%%%%"))
    {
        fs::create_directories(dir);
    }
    ~ProxyResolverTest() override { fs::remove_all(dir); }

    // A helper program made of a shell script body; it gets the target URL as $1.
    std::string Helper(const std::string& body)
    {
        const std::string path = (dir / ("helper" + std::to_string(++helpers))).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::vector<TcpProxyConfig> Drain(ProxyResolver& resolver, const std::string& url)
    {
        std::vector<TcpProxyConfig> configs;
        while (resolver.HasFallback(url))
            configs.push_back(resolver.GetNextConfig(url));
        return configs;
    }

    fs::path dir;
    int helpers = 0;
    LogCapture log{"ProxyResolver"};
};

} // namespace

TEST(ProxyResolverStaticTest, ParsePacOutput)
{
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> cases{
        {"PROXY 10.0.0.1:3128; DIRECT", {"10.0.0.1:3128", "DIRECT"}},
        {"PROXY 10.0.0.1:3128; DIRECT\n", {"10.0.0.1:3128", "DIRECT"}},
        {"PROXY 10.0.0.1:3128; DIRECT\r\n", {"10.0.0.1:3128", "DIRECT"}},
        {"  PROXY 10.0.0.1:3128 ;;  DIRECT ;", {"10.0.0.1:3128", "DIRECT"}},
        {"SOCKS 10.0.0.1:1080; HTTPS 10.0.0.1:443; proxy 10.0.0.2:1; direct", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ProxyResolver::ParsePacOutput(text), expected) << text;
    EXPECT_EQ(ProxyResolver::EnsureProtocol("host:1"), "https://host:1");
    EXPECT_EQ(ProxyResolver::EnsureProtocol("http://host:1"), "http://host:1");
    EXPECT_EQ(ProxyResolver::GetResolverBinaryLocation("/opt/helper"), "/opt/helper");
    EXPECT_EQ(ProxyResolver::GetResolverBinaryLocation("helper"), "");
}

TEST(ProxyResolverStaticTest, EnvironmentRules)
{
    struct Case
    {
        std::map<std::string, std::string> env;
        std::string target;
        std::string answer;
    };
    const std::vector<Case> cases{
        {{}, "https://s3.example.com", "DIRECT"},
        {{{"HTTPS_PROXY", "10.0.0.1:3128"}}, "https://s3.example.com", "PROXY 10.0.0.1:3128"},
        {{{"https_proxy", "10.0.0.2:1"}, {"HTTPS_PROXY", "10.0.0.1:3128"}}, "https://x", "PROXY 10.0.0.2:1"},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "10.0.0.1:3128"}}, "https://x", "PROXY 10.0.0.1:3128"},
        {{{"HTTP_PROXY", "10.0.0.3:80"}}, "https://x", "DIRECT"},
        {{{"HTTP_PROXY", "10.0.0.3:80"}}, "http://x", "PROXY 10.0.0.3:80"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "*"}}, "https://x", "DIRECT"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"no_proxy", "example.com"}}, "https://S3.Example.COM", "DIRECT"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", ".example.com"}}, "https://example.com", "DIRECT"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "example.com"}}, "https://notexample.com", "PROXY 10.0.0.1:1"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "a.b, 10.1.2.3"}}, "https://10.1.2.3:443", "DIRECT"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "host:8443"}}, "https://host:443", "PROXY 10.0.0.1:1"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "host:8443"}}, "https://host:8443", "DIRECT"},
        {{{"HTTPS_PROXY", "10.0.0.1:1"}, {"NO_PROXY", "::1"}}, "https://[::1]:443", "DIRECT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxyEnvironment::Answer(c.target, Env(c.env)), c.answer) << c.target;
}

TEST_F(ProxyResolverTest, Overrides)
{
    {
        ProxyResolver resolver("t", "DIRECT", "", Env({{"HTTPS_PROXY", "10.9.9.9:1"}}));
        EXPECT_TRUE(resolver.HasOverride());
        resolver.Resolve("https://a");
        EXPECT_TRUE(resolver.HasFallback("https://a"));
        EXPECT_TRUE(resolver.GetNextConfig("https://a").IsDirect());
        EXPECT_FALSE(resolver.HasFallback("https://a"));
    }
    {
        const std::string marker = (dir / "launched").string();
        ProxyResolver resolver("t", "10.0.0.1:3128", Helper("touch " + marker));
        for (const char* target : {"https://a", "b:443"})
        {
            resolver.Resolve(target);
            EXPECT_EQ(resolver.GetNextConfig(target).GetProxyHost(), "10.0.0.1");
        }
        auto observer = std::make_shared<CountingObserver>();
        resolver.ResolveAsync("https://c", observer);
        EXPECT_EQ(observer->Count(), 1u); // told at once, on this thread
        EXPECT_FALSE(fs::exists(marker));
    }
    {
        ProxyResolver resolver("t", "http://user:topsecret@proxy.example:3128", "", Env({}));
        EXPECT_FALSE(resolver.HasOverride());
        EXPECT_TRUE(log.Contains("Could not parse override "));
        EXPECT_TRUE(log.Contains("Invalid proxy host (only IP addresses are supported): proxy.example"));
        resolver.Resolve("https://a");
        EXPECT_TRUE(resolver.GetNextConfig("https://a").IsDirect());
    }
    EXPECT_TRUE(ProxyResolver("t", "", "", Env({})).GetNextConfig("never").IsDirect());
}

TEST_F(ProxyResolverTest, EnvironmentAnswersInProcess)
{
    ProxyResolver resolver("env", "", "", Env({{"HTTPS_PROXY", "http://alice:hunter2@10.0.0.7:8080"}}));
    EXPECT_FALSE(resolver.HasOverride());
    resolver.Resolve("s3.example.com");
    const auto configs = Drain(resolver, "s3.example.com");
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].GetProxyHost(), "10.0.0.7");
    EXPECT_EQ(configs[0].GetUser(), "alice");
    EXPECT_EQ(configs[0].GetPassword(), "hunter2");

    auto observer = std::make_shared<CountingObserver>();
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("10.1.2.3"), 443);
    resolver.ResolveAsync(endpoint, observer);
    EXPECT_EQ(observer->Count(), 1u);
    EXPECT_EQ(resolver.GetNextConfig("https://10.1.2.3:443").GetProxyHost(), "10.0.0.7");

    // No credential in any log line.
    EXPECT_EQ(log.All().find("hunter2"), std::string::npos) << log.All();
    EXPECT_EQ(log.All().find("alice"), std::string::npos) << log.All();
}

TEST_F(ProxyResolverTest, HelperAnswerWithNamesAndFallbackOrder)
{
    const std::string args = (dir / "args").string();
    ProxyResolver resolver(
        "helper", "",
        Helper("echo \"$1\" >> " + args + "\nprintf 'PROXY 10.0.0.1:3128; PROXY localhost:8080;; DIRECT;\\r\\n'"));
    resolver.Resolve("s3.example.com");
    std::ifstream in(args);
    std::string argument;
    std::getline(in, argument);
    EXPECT_EQ(argument, "https://s3.example.com");

    std::vector<TcpProxyConfig> configs;
    for (int i = 0; i < 16 && resolver.HasFallback("s3.example.com"); ++i)
        configs.push_back(resolver.GetNextConfig("s3.example.com"));
    ASSERT_GE(configs.size(), 3u);
    EXPECT_EQ(configs.front().GetProxyHost(), "10.0.0.1");
    EXPECT_EQ(configs.front().GetFqdn(), "");
    EXPECT_TRUE(configs.back().IsDirect());
    for (size_t i = 1; i + 1 < configs.size(); ++i)
    {
        EXPECT_EQ(configs[i].GetFqdn(), "localhost");
        EXPECT_EQ(configs[i].GetPort(), 8080);
    }
    EXPECT_FALSE(resolver.HasFallback("s3.example.com"));
    EXPECT_EQ(resolver.GetNextConfig("s3.example.com"), configs.front()); // starts again
}

TEST_F(ProxyResolverTest, HelperFailuresKeepTheEarlierAnswer)
{
    const std::string state = (dir / "state").string();
    // First run answers; later runs fail (non-zero exit), answer nothing usable, or only other keywords.
    ProxyResolver resolver("helper", "",
                           Helper("if [ -f " + state + " ]; then cat " + state + "; exit $(cat " + state +
                                  ".code); fi\ntouch " + state + "; echo 0 > " + state +
                                  ".code\necho 'PROXY 10.0.0.1:1'"));
    resolver.Resolve("t");
    EXPECT_EQ(resolver.GetNextConfig("t").GetProxyHost(), "10.0.0.1");
    const std::vector<std::pair<std::string, std::string>> failures{
        {"PROXY 10.0.0.2:2", "3"},                                         // non-zero exit: discarded
        {"PROXY https://10.0.0.3:443; PROXY no-such-host.invalid:1", "0"}, // nothing usable
        {"SOCKS 10.0.0.4:1", "0"},                                         // no entries at all
    };
    for (const auto& [answer, code] : failures)
    {
        std::ofstream(state) << answer;
        std::ofstream(state + ".code") << code;
        resolver.Resolve("t");
        EXPECT_EQ(resolver.GetNextConfig("t").GetProxyHost(), "10.0.0.1") << answer;
    }
    EXPECT_TRUE(log.Contains("Proxy resolver finished with error(s): 3 -> "));
    EXPECT_TRUE(log.Contains("Unsupported tcp proxy scheme: https"));
    EXPECT_TRUE(log.Contains("No proxy configs resolved from PAC output"));
}

TEST_F(ProxyResolverTest, HelperIsBoundedAndDrainedWithoutDeadlock)
{
    // 300 KiB on standard error before the answer: more than a pipe holds.
    ProxyResolver chatty("chatty", "", Helper("head -c 307200 /dev/zero | tr '\\0' e >&2\necho 'PROXY 10.0.0.5:5'"));
    chatty.Resolve("t");
    EXPECT_EQ(chatty.GetNextConfig("t").GetProxyHost(), "10.0.0.5"); // exit 0 with error text: still used

    ProxyResolver slow("slow", "", Helper("echo 'PROXY 10.0.0.6:6'\nexec sleep 30"),
                       ProxyEnvironment::ReadProcessEnvironment, std::chrono::milliseconds(200));
    slow.Resolve("t");
    EXPECT_TRUE(slow.GetNextConfig("t").IsDirect());
    EXPECT_TRUE(log.Contains("timed out"));
}

TEST_F(ProxyResolverTest, MissingOrRelativeHelperGivesDirect)
{
    ProxyResolver missing("m", "", (dir / "absent").string());
    missing.Resolve("t");
    EXPECT_TRUE(missing.GetNextConfig("t").IsDirect());
    EXPECT_TRUE(log.Contains("Failed to detect ProxyResolver location."));

    ProxyResolver relative("r", "", "helper");
    relative.Resolve("t");
    EXPECT_TRUE(relative.GetNextConfig("t").IsDirect());
    EXPECT_TRUE(log.Contains("Failed to resolve ProxyResolver location."));
}

TEST_F(ProxyResolverTest, AsynchronousHelperRunsOncePerTarget)
{
    const std::string args = (dir / "args").string();
    const std::string gate = (dir / "gate").string();
    ProxyResolver resolver("async", "",
                           Helper("echo \"$1\" >> " + args + "\nwhile [ ! -f " + gate +
                                  " ]; do sleep 0.01; done\necho 'PROXY 10.0.0.8:8'"));
    auto observer = std::make_shared<CountingObserver>();
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("10.1.2.3"), 443);
    resolver.ResolveAsync(endpoint, observer);
    resolver.ResolveAsync(endpoint, observer); // still running: launches nothing
    EXPECT_FALSE(resolver.HasFallback("10.1.2.3:443"));
    std::ofstream(gate) << "go";
    while (observer->Count() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The observer runs before the outcome is published: poll until it is picked up.
    for (int i = 0; i < 1000 && !resolver.HasFallback("https://10.1.2.3:443"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(resolver.GetNextConfig("https://10.1.2.3:443").GetProxyHost(), "10.0.0.8");
    std::ifstream in(args);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"https://10.1.2.3:443"});
}

TEST_F(ProxyResolverTest, DefaultBuilderUsesTheConfiguredHelper)
{
    EXPECT_EQ(DefaultProxyResolverBuilder("plain", "")->GetName(), "plain");
    SetDefaultProxyHelperPath(Helper("echo 'PROXY 10.0.0.9:9'"));
    auto resolver = DefaultProxyResolverBuilder("configured", "");
    SetDefaultProxyHelperPath("");
    resolver->Resolve("t");
    EXPECT_EQ(resolver->GetNextConfig("t").GetProxyHost(), "10.0.0.9");
}
