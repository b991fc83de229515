#include "Common/Logger/FunctionName.h"

std::string GetFunctionNameFromSignature(std::string_view signature)
{
    const auto paren = signature.find('(');
    if (paren != std::string_view::npos)
        signature = signature.substr(0, paren);
    const auto blank = signature.rfind(' ');
    if (blank != std::string_view::npos)
        signature = signature.substr(blank + 1);
    return std::string(signature);
}

std::string GetShortName(std::string_view name)
{
    const auto colons = name.find("::");
    if (colons == std::string_view::npos)
        return std::string(name);
    return std::string(name.substr(colons + 2));
}
