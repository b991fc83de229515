#include "Service/ProxyBase.h"

#include <cstdio>
#include <sstream>

#include "Platform/Termination.h"

namespace ProxyDetail
{
namespace
{
template <class E> std::exception_ptr Wrapped(const E& exception)
{
    return std::make_exception_ptr(MakeExceptionWrapper(exception, __PRETTY_FUNCTION__, __FILE__, __LINE__));
}
} // namespace

std::exception_ptr CreateException(std::unique_ptr<ResponseMessage> response)
{
    const ServiceBaseProto::ResponseMsg& proto = response->Proto();
    const std::string text = proto.has_error() ? proto.error().message() : std::string();
    // A response whose code is absent (or was an unknown value, which is not stored) is an unknown error.
    const int code = proto.has_error() && proto.error().has_code() ? static_cast<int>(proto.error().code()) : 0;
    switch (code)
    {
    case ServiceBaseProto::ResponseError_ErrorCode_INTERNAL_ERROR:
        return Wrapped(InternalErrorException("Proxy error"));
    case ServiceBaseProto::ResponseError_ErrorCode_IO_ERROR:
        return Wrapped(IoException(text));
    case ServiceBaseProto::ResponseError_ErrorCode_INVALID_KEY:
        return Wrapped(InvalidKeyException("Invalid key."));
    case ServiceBaseProto::ResponseError_ErrorCode_INVALID_ARGUMENT:
        return Wrapped(InvalidArgumentException(text));
    case ServiceBaseProto::ResponseError_ErrorCode_INVALID_STATE:
        return Wrapped(InvalidStateWithErrorException(text, std::shared_ptr<Message>(std::move(response))));
    case ServiceBaseProto::ResponseError_ErrorCode_UNAUTHORIZED:
        return Wrapped(UnauthorizedException(text));
    case ServiceBaseProto::ResponseError_ErrorCode_EPOCH_ERROR:
        return Wrapped(EpochServiceException(text));
    case ServiceBaseProto::ResponseError_ErrorCode_TERMINATE_CLIENT:
        return Wrapped(TerminateClientException(text));
    default:
        return Wrapped(UnknownException(text));
    }
}

ExecutableVersion::SemVer ServerVersion(const ResponseMessage& response)
{
    const ServiceBaseProto::ResponseMsg& proto = response.Proto();
    return ExecutableVersion::SemVer(static_cast<uint8_t>(proto.versionmajor()),
                                     static_cast<uint8_t>(proto.versionminor()), proto.versionpatch());
}

bool CheckCompatibleVersions(const ResponseMessage& response, const Logger& logger)
{
    const ExecutableVersion::SemVer server = ServerVersion(response);
    const ExecutableVersion::SemVer& client = ExecutableVersion::current.GetSemVer();
    // 1: this client is newer than the server by major.minor.
    if (client.SemanticCompare(server) == 1)
    {
        LOG_ERROR(logger, "Incompatible versions! Server version: ", server, ", your version: ", client, "!");
        return false;
    }
    return true;
}

uint32_t ReadSeed()
{
    uint32_t seed = 0;
    if (FILE* device = std::fopen("/dev/urandom", "rb"))
    {
        const size_t read = std::fread(&seed, sizeof(seed), 1, device);
        std::fclose(device);
        if (read == 1)
            return seed;
    }
    return std::random_device()();
}

std::string Hex(uint64_t value)
{
    std::ostringstream os;
    os << std::hex << value;
    return os.str();
}

void RequestTermination(const std::string& reason)
{
    ::RequestTermination(reason);
}
} // namespace ProxyDetail
