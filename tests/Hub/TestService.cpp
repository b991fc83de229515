#include "TestService.h"

#include "Actors/RemoteActorRef.h"
#include "Common/Exception/Exception.h"
#include "TestPayload.pb.h"

namespace TestHub
{
namespace
{
// The sender a scripted reply names: only its name matters, the transport writes it into the frame.
class NamedRef : public ActorRefBase
{
public:
    explicit NamedRef(std::string name) : m_name(std::move(name)) {}
    void Tell(std::unique_ptr<Message>, ActorHostBase*) override {}
    std::string GetName() const override { return m_name; }
    ActorState GetState() const override { return static_cast<ActorState>(6); }

private:
    std::string m_name;
};

void AppendVarint(std::string* out, uint64_t value)
{
    while (value >= 0x80)
    {
        out->push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out->push_back(static_cast<char>(value));
}

void Throw(TestScript::Throw kind, const std::string& text)
{
    switch (kind)
    {
    case TestScript::Throw::None:
        return;
    case TestScript::Throw::Io:
        VELOR_THROW(IoException(text));
    case TestScript::Throw::State:
        VELOR_THROW(InvalidStateException(text));
    case TestScript::Throw::Argument:
        VELOR_THROW(InvalidArgumentException(text));
    case TestScript::Throw::Unauthorized:
        VELOR_THROW(UnauthorizedException(text));
    case TestScript::Throw::Terminate:
        VELOR_THROW(TerminateClientException(text));
    case TestScript::Throw::Other:
        throw std::logic_error(text);
    case TestScript::Throw::String:
        throw text;
    }
}
} // namespace

TestService::TestService(const ServiceParams& params, TestScript defaultScript, RequestObserver observer)
    : ServiceBase(params, Throttler::UNLIMITED_REQUESTS), m_defaultScript(std::move(defaultScript)),
      m_observer(std::move(observer))
{
}

void TestService::Script(TestScript script)
{
    m_scripts.push_back(std::move(script));
}

void TestService::ProcessRequest(std::unique_ptr<RequestMessage> request)
{
    const ServiceBaseProto::RequestMsg& proto = request->Proto();
    ReceivedRequest seen;
    seen.requestId = proto.requestid();
    seen.hasToken = proto.has_sessiontoken();
    seen.token = proto.sessiontoken();
    seen.hasPriority = proto.has_priority();
    seen.priority = proto.priority();
    seen.timeoutMs = proto.timeoutms();
    if (proto.HasExtension(HubTest::TestRequestMsg::testRequest))
        seen.payload = proto.GetExtension(HubTest::TestRequestMsg::testRequest).payload();
    seen.principal = request->context.sessionInfo.principalId;
    seen.authSupported = request->context.authSupported;
    seen.contextTimeoutMs = request->context.timeout.count();
    m_received.push_back(seen);
    if (m_observer)
        m_observer(seen);

    TestScript script = m_defaultScript;
    if (!m_scripts.empty())
    {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    Throw(script.throwing, script.errorText);
    if (script.withhold)
    {
        m_withheld.push_back(Withheld{std::move(request), std::move(script)});
        return;
    }
    if (script.lookupToken && GetSessionInfoManager())
        Await(MessagePriority::Normal, GetSessionInfoManager(), &SessionInfoManager::GetSessionInfo,
              *script.lookupToken);
    if (script.delayMs > 0)
        AwaitFor(script.delayMs);
    Answer(*request, script);
}

void TestService::OnStop()
{
    m_withheld.clear();
    ServiceBase::OnStop();
}

int TestService::ReleaseWithheld()
{
    std::vector<Withheld> withheld = std::move(m_withheld);
    m_withheld.clear();
    for (Withheld& entry : withheld)
        Answer(*entry.request, entry.script);
    return static_cast<int>(withheld.size());
}

void TestService::Answer(const RequestMessage& request, const TestScript& script)
{
    auto response = std::make_unique<ResponseMessage>();
    ServiceBaseProto::ResponseMsg& proto = response->Proto();
    proto.set_requestid(request.Proto().requestid());
    ServiceBaseProto::ResponseError* error = proto.mutable_error();
    const std::string payload = request.Proto().HasExtension(HubTest::TestRequestMsg::testRequest)
                                    ? request.Proto().GetExtension(HubTest::TestRequestMsg::testRequest).payload()
                                    : std::string();
    if (script.code == 1000)
    {
        error->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
        if (script.truncate)
        {
            // Field 150, length-delimited, announcing more bytes than the body holds: a receiver cannot
            // parse the envelope.
            HubTest::TestResponseMsg echo;
            echo.set_payload(payload);
            std::string* raw = proto.mutable_unknown_fields();
            AppendVarint(raw, (150u << 3) | 2u);
            const std::string bytes = echo.SerializeAsString();
            AppendVarint(raw, bytes.size() + 16);
            raw->append(bytes);
        }
        else
        {
            proto.MutableExtension(HubTest::TestResponseMsg::testResponse)->set_payload(payload);
        }
    }
    else if (script.code.has_value() && ServiceBaseProto::ResponseError_ErrorCode_IsValid(*script.code))
    {
        error->set_code(static_cast<ServiceBaseProto::ResponseError_ErrorCode>(*script.code));
        error->set_message(script.errorText);
    }
    else
    {
        // A code outside the envelope's list travels as a raw varint 1, as a newer hub would write it.
        if (script.code.has_value())
        {
            std::string* raw = error->mutable_unknown_fields();
            AppendVarint(raw, (1u << 3) | 0u);
            AppendVarint(raw, static_cast<uint64_t>(*script.code));
        }
        error->set_message(script.errorText);
    }
    SetResponseVersion(request, proto);
    if (script.version)
    {
        proto.set_versionmajor(script.version->major);
        proto.set_versionminor(script.version->minor);
        proto.set_versionpatch(script.version->patch);
    }
    if (!script.senderName.empty())
        response->SetSender(std::make_shared<NamedRef>(script.senderName));
    std::shared_ptr<ActorRefBase> sender = request.GetSender();
    if (!sender)
        return;
    sender->Tell(std::move(response), GetHost());
}
} // namespace TestHub
