// A program linked with the time sync library alone, naming nothing of its generated message code: after
// the registration call, an empty payload under extension 207 (whose messages all have required fields)
// must make its envelope incomplete, which only a registered extension can do. Exit status 0 when it does.

#include <cstdio>
#include <string>

#include "Actors/Serializers/ServiceBase.pb.h"
#include "Service/TimeSyncService/TimeSyncWireMessages.h"

namespace
{
template <class Envelope> bool Registered(Envelope envelope)
{
    std::string bytes = envelope.SerializePartialAsString();
    const unsigned tag = 207u << 3 | 2;
    bytes.push_back(static_cast<char>((tag & 0x7F) | 0x80));
    bytes.push_back(static_cast<char>(tag >> 7));
    bytes.push_back('\0');
    Envelope parsed;
    return parsed.ParsePartialFromString(bytes) && !parsed.IsInitialized();
}
} // namespace

int main()
{
    RegisterTimeSyncWireMessages();
    ServiceBaseProto::RequestMsg request;
    request.set_requestid(1);
    request.set_versionmajor(1);
    request.set_versionminor(0);
    ServiceBaseProto::ResponseMsg response;
    response.set_requestid(1);
    response.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
    response.set_versionmajor(1);
    response.set_versionminor(0);
    int failures = 0;
    if (!Registered(request))
    {
        std::printf("request extension 207 is not registered\n");
        ++failures;
    }
    if (!Registered(response))
    {
        std::printf("response extension 207 is not registered\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
