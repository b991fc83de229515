#include "Rest/HttpClient.h"

#include <iostream>
#include <sstream>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include "Common/Exception/Exception.h"
#include "Platform/SystemException.h"
#include "Service/ServiceExceptions.h"

HttpClient::HttpClient(ParameterSource parameterSource) : m_parameterSource(std::move(parameterSource)) {}

HttpClient::~HttpClient()
{
    m_lastArray = nullptr;
    m_lastObject = nullptr;
    m_lastResponse.clear();
    m_session.reset();
}

Poco::Net::HTTPClientSession* HttpClient::GetSession()
{
    if (m_session)
        return m_session.get();
    const SessionParameters parameters = m_parameterSource();
    if (parameters.host.empty())
        return nullptr;
    m_session = std::make_unique<Poco::Net::HTTPClientSession>(parameters.host, parameters.port);
    m_session->setTimeout(Poco::Timespan(static_cast<long>(parameters.timeout), 0));
    return m_session.get();
}

bool HttpClient::HttpRequest(const std::string& method, const std::string& path, const HttpParameters& parameters,
                             const HttpHeaders& headers, DisplayError display)
{
    Poco::Net::HTTPClientSession* session = GetSession();
    if (!session)
        return false;
    try
    {
        Poco::URI uri(path);
        uri.setQueryParameters(parameters);
        Poco::Net::HTTPRequest request(method, uri.toString(), Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& [name, value] : headers)
            request.set(name, value);
        session->sendRequest(request);

        m_lastResponse.clear();
        m_lastObject = nullptr;
        m_lastArray = nullptr;

        Poco::Net::HTTPResponse response;
        std::istream& body = session->receiveResponse(response);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
        {
            if (display == Display)
                PrintError(response, body);
            return false;
        }
        // A body that does not parse throws here and fails the request like any other bad answer.
        Poco::JSON::Parser parser;
        parser.setAllowComments(false);
        m_lastResponse = parser.parse(body);
        if (m_lastResponse.type() == typeid(Poco::JSON::Object::Ptr))
            m_lastObject = m_lastResponse.extract<Poco::JSON::Object::Ptr>();
        else if (m_lastResponse.type() == typeid(Poco::JSON::Array::Ptr))
            m_lastArray = m_lastResponse.extract<Poco::JSON::Array::Ptr>();
        else
            VELOR_THROW(SystemException("Response is not a JSON object."));
        return true;
    }
    catch (const Poco::Net::ConnectionRefusedException&)
    {
        session->reset();
        if (display == Display)
            std::cerr << "Velor is currently not running on this instance." << std::endl;
        return false;
    }
    catch (const Poco::Exception& e)
    {
        session->reset();
        if (display == Display)
            std::cerr << e.displayText() << std::endl;
        return false;
    }
    catch (const std::exception& e)
    {
        session->reset();
        if (display == Display)
            std::cerr << e.what() << std::endl;
        return false;
    }
}

bool HttpClient::HttpGet(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                         DisplayError display)
{
    return HttpRequest("GET", path, parameters, headers, display);
}

bool HttpClient::HttpPut(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                         DisplayError display)
{
    return HttpRequest("PUT", path, parameters, headers, display);
}

bool HttpClient::HttpPost(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                          DisplayError display)
{
    return HttpRequest("POST", path, parameters, headers, display);
}

bool HttpClient::HttpDelete(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                            DisplayError display)
{
    return HttpRequest("DELETE", path, parameters, headers, display);
}

Poco::Net::SocketAddress HttpClient::GetSocketAddress() const
{
    if (!m_session)
        VELOR_THROW(InvalidSessionException("HttpClient has no session!"));
    return m_session->socket().address();
}

void HttpClient::PrintError(const Poco::Net::HTTPResponse& response, std::istream& body)
{
    std::string text;
    Poco::StreamCopier::copyToString(body, text);
    std::cerr << "Request failed with: " << Poco::Net::HTTPResponse::getReasonForStatus(response.getStatus())
              << std::endl
              << text << std::endl;
}
