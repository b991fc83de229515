#include "Rest/RequestSourceHttpHeader.h"

#include <Poco/Net/NameValueCollection.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

std::string RequestSourceHttpHeader::GetValue(const HttpHeaders& headers)
{
    // NameValueCollection's own lookup ignores case; the header name must match exactly.
    for (const auto& [name, value] : headers)
    {
        if (name == NAME)
        {
            ValidateValue(value);
            return value;
        }
    }
    return DIRECT_REST;
}

void RequestSourceHttpHeader::ValidateValue(const std::string& value)
{
    if (value == CLI || value == DESKTOP_CLIENT)
        return;
    VELOR_THROW(InternalErrorException("Unknown http request source: " + value));
}
