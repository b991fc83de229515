#include "Rest/Utils.h"

#include <algorithm>
#include <locale>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{

bool NamesEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    const std::locale locale;
    return std::equal(a.begin(), a.end(), b.begin(),
                      [&](char x, char y) { return std::tolower(x, locale) == std::tolower(y, locale); });
}

} // namespace

HttpParameters::const_iterator FindParameter(const HttpParameters& parameters, const std::string& name)
{
    return std::find_if(parameters.begin(), parameters.end(),
                        [&](const auto& parameter) { return NamesEqual(parameter.first, name); });
}

std::string GetParameterValue(const HttpParameters& parameters, const std::string& name, bool required)
{
    const auto it = FindParameter(parameters, name);
    std::string value = it == parameters.end() ? std::string() : it->second;
    if (value.empty() && required)
        VELOR_THROW(InvalidArgumentException("Empty required parameter '" + name + "' is not allowed!"));
    return value;
}

std::string GetParameterValueOr(const HttpParameters& parameters, const std::string& name, std::string defaultValue)
{
    const auto it = FindParameter(parameters, name);
    if (it != parameters.end() && !it->second.empty())
        return it->second;
    return defaultValue;
}
