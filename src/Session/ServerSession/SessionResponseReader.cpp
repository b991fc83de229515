#include "Session/ServerSession/SessionResponseReader.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Session/SessionRequest.pb.h"

std::string SessionResponseReader::ReadSessionToken(const ServiceBaseProto::ResponseMsg& response)
{
    if (!response.HasExtension(SessionResponseMsg::sessionResponse))
        VELOR_THROW(InvalidStateException("Invalid server response!"));
    const SessionResponseMsg& answer = response.GetExtension(SessionResponseMsg::sessionResponse);
    if (!answer.has_sessiontoken())
        VELOR_THROW(InvalidStateException("Invalid server response!"));
    return answer.sessiontoken();
}
