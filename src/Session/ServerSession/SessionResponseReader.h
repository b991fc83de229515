#pragma once
// Reads the session service's answer (extension 202 of a success envelope) into the session token.
// A success without the session payload, or whose payload has no token, throws InvalidStateException
// "Invalid server response!": an empty token would otherwise pass for a granted session. A token the hub
// set, even an empty one, is returned as it is.

#include <string>

namespace ServiceBaseProto
{
class ResponseMsg;
}

class SessionResponseReader
{
public:
    static std::string ReadSessionToken(const ServiceBaseProto::ResponseMsg& response);
};
