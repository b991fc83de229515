// The header by which local REST callers say who sent a request.
// Name and values travel on the wire and are compared exactly (case included).
#pragma once

#include <string>

#include "Rest/HttpTypes.h"

class RequestSourceHttpHeader
{
public:
    static constexpr const char* NAME = "Nimbrel-Request-Source";
    static constexpr const char* CLI = "Cli";
    static constexpr const char* DESKTOP_CLIENT = "DesktopClient";
    static constexpr const char* DIRECT_REST = "DirectRest";

    // The value of the first header named exactly NAME, validated; DIRECT_REST
    // when there is none.
    static std::string GetValue(const HttpHeaders& headers);

    // Returns for CLI and DESKTOP_CLIENT; throws InternalErrorException
    // "Unknown http request source: <value>" otherwise.
    static void ValidateValue(const std::string& value);
};
