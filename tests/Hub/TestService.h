#pragma once
// The test hub's TestService: a ServiceBase (key stack 3 unless told otherwise) that echoes the payload of
// TestRequestMsg (extension 150) as the test scripted it. Scripts are queued through TestServiceControl;
// each request takes the next one (or the default echo when none is queued):
//
//   code        1000 echo (default); 0..8 an error response with `errorText`; 42 a code the envelope does
//               not know (written as a raw varint, so the receiver keeps no code); none: no code at all
//   throwing    the handler throws instead (io, state, argument, unauthorized, terminate, other, string),
//               so that ServiceBase maps it
//   withhold    keep the request unanswered until ReleaseWithheld (which answers as scripted)
//   delayMs     wait before answering
//   version     the server version the response reports
//   senderName  the response carries a sender reference of that name
//   truncate    the echo's payload extension is written with a length beyond the body's end
//   lookupToken the handler awaits the session-information service first (keeps the request active)
//
// Replies carry no sender unless scripted. Received requests are recorded (id, token, priority, fields) and,
// when the service was given an observer, told to it as they arrive (on the hub's actor thread).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Service/ServiceBase.h"

namespace TestHub
{
struct TestScript
{
    enum class Throw
    {
        None,
        Io,
        State,
        Argument,
        Unauthorized,
        Terminate,
        Other,
        String,
    };

    // 1000 echo; 0..8 an error; 42 an unknown code; nullopt no code.
    std::optional<int> code = 1000;
    std::string errorText;
    Throw throwing = Throw::None;
    bool withhold = false;
    int64_t delayMs = 0;
    std::optional<ExecutableVersion::SemVer> version;
    std::string senderName;
    bool truncate = false;
    // The handler first awaits the session-information service's lookup of this token.
    std::optional<std::string> lookupToken;
};

// What the service saw of one request.
struct ReceivedRequest
{
    uint64_t requestId = 0;
    bool hasToken = false;
    std::string token;
    bool hasPriority = false;
    int32_t priority = 0;
    uint64_t timeoutMs = 0;
    std::string payload;
    std::string principal;
    bool authSupported = false;
    int64_t contextTimeoutMs = 0;
};

class TestServiceControl
{
public:
    virtual ~TestServiceControl() = default;
    virtual void Script(TestScript script) = 0;
    // Answers every withheld request as its script says; returns how many.
    virtual int ReleaseWithheld() = 0;
    virtual std::vector<ReceivedRequest> GetReceived() = 0;
    virtual int GetWithheldCount() = 0;
};

class TestService : public ServiceBase<CallableActor<TestServiceControl>>
{
public:
    using RequestObserver = std::function<void(const ReceivedRequest&)>;

    // `defaultScript` answers the requests no queued script is left for (the plain echo unless given).
    explicit TestService(const ServiceParams& params, TestScript defaultScript = {}, RequestObserver observer = {});

    void ProcessRequest(std::unique_ptr<RequestMessage> request) override;
    void OnRequestFailed() override { ++m_failedRequests; }
    // Drops the withheld requests unanswered: each holds its sender, and a sender that holds this
    // service (a proxy's remote service) would otherwise keep both actors alive after both systems stop.
    void OnStop() override;

    void Script(TestScript script) override;
    int ReleaseWithheld() override;
    std::vector<ReceivedRequest> GetReceived() override { return m_received; }
    int GetWithheldCount() override { return static_cast<int>(m_withheld.size()); }

private:
    struct Withheld
    {
        std::unique_ptr<RequestMessage> request;
        TestScript script;
    };

    void Answer(const RequestMessage& request, const TestScript& script);

    TestScript m_defaultScript;
    RequestObserver m_observer;
    std::deque<TestScript> m_scripts;
    std::vector<Withheld> m_withheld;
    std::vector<ReceivedRequest> m_received;
    int m_failedRequests = 0;
};
} // namespace TestHub
