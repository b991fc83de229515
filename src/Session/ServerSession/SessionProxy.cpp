#include "Session/ServerSession/SessionProxy.h"

#include "Session/ServerSession/SessionResponseReader.h"
#include "Session/SessionRequest.pb.h"
#include "Session/SessionWireMessages.h"

SessionProxy::SessionProxy(const std::shared_ptr<ActorRefBase>& service)
    : ProxyBase(service, nullptr, nullptr,
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                CHECK_PERIOD)
{
    // The answers' payload is parsed by the transport: its extension must be registered by then.
    RegisterSessionWireMessages();
}

std::string SessionProxy::Login(const SecureString& volmarkToken)
{
    return LoginGuarded(
        [&]
        {
            std::unique_ptr<RequestMessage> request = SetupRequestMsg();
            SessionRequestMsg* login = request->Proto().MutableExtension(SessionRequestMsg::sessionRequest);
            login->set_type(LOGIN);
            login->mutable_login()->set_volmarktoken(volmarkToken.data(), volmarkToken.size());
            return Exchange(std::move(request));
        });
}

std::string SessionProxy::LegacyLogin(const UserTokens& tokens)
{
    return LoginGuarded(
        [&]
        {
            std::unique_ptr<RequestMessage> request = SetupRequestMsg();
            SessionRequestMsg* login = request->Proto().MutableExtension(SessionRequestMsg::sessionRequest);
            login->set_type(LEGACY_LOGIN);
            LegacyLoginMsg* legacy = login->mutable_legacylogin();
            legacy->set_idtoken(tokens.idToken.data(), tokens.idToken.size());
            legacy->set_accesstoken(tokens.accessToken.data(), tokens.accessToken.size());
            return Exchange(std::move(request));
        });
}

std::string SessionProxy::Exchange(std::unique_ptr<RequestMessage> request)
{
    return SessionResponseReader::ReadSessionToken(SendAndAwait(std::move(request), CALL_TIMEOUT)->Proto());
}

std::string SessionProxy::LoginGuarded(const std::function<std::string()>& login)
{
    LOG_DEBUG(GetLogger(), "Trying to login...");
    try
    {
        std::string token = login();
        LOG_DEBUG(GetLogger(), "Successfully logged in");
        return token;
    }
    catch (...)
    {
        if (GetLogger().IsEnabled(LogLevel::Error))
            LOG_ERROR(GetLogger(), "Failed to login: ",
                      GetExceptionMessage(std::current_exception(), {}, ExceptionDetails::Detailed));
        throw;
    }
}
