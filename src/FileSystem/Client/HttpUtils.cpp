#include "FileSystem/Client/HttpUtils.h"

#include <boost/algorithm/string/predicate.hpp>

bool HttpUtils::IsValidHttpUrl(const std::string& url)
{
    return boost::algorithm::istarts_with(url, "http://") || boost::algorithm::istarts_with(url, "https://");
}
