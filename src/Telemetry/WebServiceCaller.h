// WebServiceCaller: calls the account web service with the credentials of the linked volmark's login.
//
// Before every call it asks the credentials supplier (a WebServiceHeaders actor) for the current
// access token and client certificate, fills a FetchParams with them and awaits the fetcher (a
// WebServiceFetcherBase actor). The three awaits run one after another, each at the priority of the
// message the calling actor is handling.
//
// Use only from inside a resumable actor's coroutine: the operations await other actors. Failures of
// the supplier or the fetcher reach the caller unchanged; nothing is logged or retried here.
#pragma once

#include "Actors/ActorRefBase.h"
#include "Actors/ResumableActor.h"
#include "Telemetry/WebServiceFetcherBase.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

class WebServiceCaller
{
public:
    WebServiceCaller(const std::shared_ptr<ActorRefBase>& headers, const std::shared_ptr<ActorRefBase>& fetcher)
        : m_headers(headers), m_fetcher(fetcher)
    {
    }

    FetchParams MakeFetchParams(const std::string& method, const std::string& path,
                                std::optional<std::string> body) const
    {
        ResumableActor* actor = CurrentActor();
        const MessagePriority priority = actor->GetCurrentPriority();
        FetchParams params;
        params.accessToken = actor->Await(priority, m_headers, &WebServiceHeaders::GetActiveAccessToken);
        params.xCertificate = actor->Await(priority, m_headers, &WebServiceHeaders::GetXCertificate);
        params.method = method;
        params.path = path;
        params.body = std::move(body);
        return params;
    }

    // Posts `body` as compact JSON to `path`; expects no content back.
    void PostNoContent(const std::string& path, const Poco::JSON::Object& body) const
    {
        std::ostringstream text;
        body.stringify(text);
        FetchParams params = MakeFetchParams("POST", path, text.str());
        ResumableActor* actor = CurrentActor();
        actor->Await(actor->GetCurrentPriority(), m_fetcher, &WebServiceFetcherBase::FetchNoContent, params);
    }

private:
    std::shared_ptr<ActorRefBase> m_headers;
    std::shared_ptr<ActorRefBase> m_fetcher;
};
