#include "Metadata/AttributeVisibility.h"

AttributeVisibility SuggestVisibility(std::string_view name)
{
    if (name.substr(0, 10) == "com.apple.")
        return AttributeVisibilities::SystemMac;
    if (name.substr(0, 5) == "user.")
        return AttributeVisibilities::UserNamespace;
    return AttributeVisibilities::Everyone;
}

bool MatchVisibility(AttributeVisibility stored, NodeId node, AttributeVisibility system)
{
    using namespace AttributeVisibilities;
    switch (stored)
    {
    case Everyone:
        return true;
    case UserNamespace:
        return system == SystemB || system == SystemMac;
    case SystemA:
    case SystemB:
    case SystemMac:
        return system == stored;
    default:
        return stored == uint32_t(node);
    }
}
