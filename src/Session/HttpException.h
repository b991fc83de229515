#pragma once
// A failed exchange with the account web service; keeps the record of the exchange.

#include "Common/Exception/CommonExceptions.h"

class HttpException : public std::runtime_error
{
public:
    explicit HttpException(const HttpErrorDetails& details) : std::runtime_error(details.ToWhat()), m_details(details)
    {
    }
    HttpException(const std::string& message, const HttpErrorDetails& details)
        : std::runtime_error(message), m_details(details)
    {
    }

    int GetStatusCode() const { return m_details.statusCode; }
    const HttpErrorDetails& GetDetails() const { return m_details; }

private:
    HttpErrorDetails m_details;
};
