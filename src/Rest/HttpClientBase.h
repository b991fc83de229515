// A synchronous client for the local REST interface of a running instance (JSON answers).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SocketAddress.h>

#include "Rest/HttpTypes.h"

class HttpClientBase
{
public:
    enum DisplayError
    {
        NoDisplay = 0,
        Display = 1, // print failures on standard error
    };

    virtual ~HttpClientBase() = default;
    virtual Poco::Dynamic::Var GetHttpResponse() const = 0;
    virtual Poco::JSON::Object::Ptr GetResponse() const = 0;
    virtual Poco::JSON::Array::Ptr GetResponseArr() const = 0;
    virtual bool HttpGet(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                         DisplayError display) = 0;
    virtual bool HttpPut(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                         DisplayError display) = 0;
    virtual bool HttpPost(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                          DisplayError display) = 0;
    virtual bool HttpDelete(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                            DisplayError display) = 0;
    virtual Poco::Net::SocketAddress GetSocketAddress() const = 0;
};
