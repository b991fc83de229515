#pragma once
// Reads the authentication service's answers (extension 203 of a success envelope) into plain values.
// Each reads the field that belongs to its request; where the payload or that field is absent, the
// defaults apply (empty strings, empty lists) and nothing is refused: checking is the session actor's.
//
//   ReadChallenge  authChallenge (field 1)          the answer to INIT
//   ReadCompleted  authCompleted.tokens (field 2)   the answer to PROOF
//   ReadTokens     authTokens (field 3)             the answer to TOKEN_RENEWAL

#include <memory>

#include "Session/ServerSession/AuthProxyBase.h"

namespace ServiceBaseProto
{
class ResponseMsg;
}

class AuthResponseReader
{
public:
    static std::unique_ptr<AuthChallengeParams> ReadChallenge(const ServiceBaseProto::ResponseMsg& response);
    static std::unique_ptr<AuthCompletedParams> ReadCompleted(const ServiceBaseProto::ResponseMsg& response);
    static TokensParams ReadTokens(const ServiceBaseProto::ResponseMsg& response);
};
