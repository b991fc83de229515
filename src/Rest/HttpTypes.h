// The request vocabulary shared by every REST handler and the REST service.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Poco::Net
{
class NameValueCollection;
}

// Request headers: ordered name/value pairs, names as received.
using HttpHeaders = Poco::Net::NameValueCollection;

// Query parameters in query-string order; names may repeat. Same type as
// Poco::URI::QueryParameters, spelled out so that this header stays light.
using HttpParameters = std::vector<std::pair<std::string, std::string>>;
