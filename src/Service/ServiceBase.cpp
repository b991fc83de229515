#include "Service/ServiceBase.h"

RequestProcessorContext RequestProcessorContext::Of(const RequestMessage& request)
{
    const ServiceBaseProto::RequestMsg& proto = request.Proto();
    RequestProcessorContext context;
    context.sender = request.GetSender();
    context.requestId = proto.requestid();
    context.clientVersion = ExecutableVersion::SemVer(static_cast<uint8_t>(proto.versionmajor()),
                                                      static_cast<uint8_t>(proto.versionminor()), proto.versionpatch());
    return context;
}

namespace ServiceDetail
{
void ValidateClientCompatibility(KeyStackVersion keyStackVersion, const ExecutableVersion::SemVer& client, bool warn,
                                 const ConditionFirewall<ExecutableVersion::SemVer>& extraChecks, const Logger& logger)
{
    bool acceptable = true;
    if (keyStackVersion == KeyStackV2)
        acceptable = client > MIN_REQUIRED_KEYSTACK2_CLIENT;
    else if (keyStackVersion == KeyStackV3)
        acceptable = client >= MIN_REQUIRED_KEYSTACK3_CLIENT;
    const ExecutableVersion::SemVer& own = ExecutableVersion::current.GetSemVer();
    if (!acceptable)
    {
        LOG_DEBUG(logger, "Failing the communication with a ", client, " client - incompatible (forbidden) versions.");
        VELOR_THROW(ClientVersionException(own, client, "The client is incompatible with this Volmark"));
    }
    // 2: this program is older than the client by major.minor.
    if (warn && own.SemanticCompare(client) == 2)
        LOG_WARNING(logger, "Client with version: ", client,
                    " is trying to connect to server with older version: ", own, "!");
    extraChecks.Run(client);
}

bool ShouldMimicRequestVersion(KeyStackVersion keyStackVersion, const ExecutableVersion::SemVer& client)
{
    return ExecutableVersion::current.GetSemVer().major >= 2 &&
           client.SemanticCompare(NEW_MAJOR_VERSION_SEMANTIC) == 2 && keyStackVersion == KeyStackV1;
}

std::unique_ptr<ResponseMessage> BuildErrorResponse(const RequestProcessorContext& context,
                                                    ServiceBaseProto::ResponseError_ErrorCode code,
                                                    const std::string& text, bool mimic)
{
    auto response = std::make_unique<ResponseMessage>();
    ServiceBaseProto::ResponseMsg& proto = response->Proto();
    proto.set_requestid(context.requestId);
    proto.mutable_error()->set_code(code);
    proto.mutable_error()->set_message(text);
    const ExecutableVersion::SemVer& own = ExecutableVersion::current.GetSemVer();
    proto.set_versionmajor(mimic ? context.clientVersion.major : own.major);
    proto.set_versionminor(mimic ? context.clientVersion.minor : own.minor);
    proto.set_versionpatch(own.patch);
    response->SetPriority(MessagePriority::Normal);
    return response;
}
} // namespace ServiceDetail
