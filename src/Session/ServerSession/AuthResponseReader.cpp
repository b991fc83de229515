#include "Session/ServerSession/AuthResponseReader.h"

#include "Session/AuthMessage.pb.h"

namespace
{
// The authentication payload, or its default instance when the answer has none.
const AuthResponseMsg& AnswerOf(const ServiceBaseProto::ResponseMsg& response)
{
    return response.GetExtension(AuthResponseMsg::authResponse);
}
} // namespace

std::unique_ptr<AuthChallengeParams> AuthResponseReader::ReadChallenge(const ServiceBaseProto::ResponseMsg& response)
{
    const AuthResponseMsg::AuthChallenge& challenge = AnswerOf(response).authchallenge();
    auto result = std::make_unique<AuthChallengeParams>();
    result->loginKind = challenge.loginkind();
    result->nonce = challenge.nonce();
    result->scram.reserve(challenge.scram_size());
    for (const AuthResponseMsg::AuthChallenge::Scram& entry : challenge.scram())
        result->scram.push_back(AuthChallengeParams::Scram{entry.salt(), entry.iterations()});
    result->quil.reserve(challenge.quil_size());
    for (const AuthResponseMsg::AuthChallenge::Quil& entry : challenge.quil())
        result->quil.push_back(AuthChallengeParams::Quil{entry.privatekey()});
    return result;
}

std::unique_ptr<AuthCompletedParams> AuthResponseReader::ReadCompleted(const ServiceBaseProto::ResponseMsg& response)
{
    const AuthResponseMsg::AuthTokens& tokens = AnswerOf(response).authcompleted().tokens();
    return std::make_unique<AuthCompletedParams>(AuthCompletedParams{tokens.idtoken(), tokens.refreshtoken()});
}

TokensParams AuthResponseReader::ReadTokens(const ServiceBaseProto::ResponseMsg& response)
{
    const AuthResponseMsg::AuthTokens& tokens = AnswerOf(response).authtokens();
    return TokensParams{tokens.idtoken(), tokens.refreshtoken()};
}
