#pragma once
// AttributeVisibility: which nodes see an attribute record. A stored value is one node's id or one of the
// classes below (all above the largest node id); 0 and 1 are request values that are never stored.
//
//   value        name           a stored record is visible to a node when
//   0            FromName       (request: derived from the name, SuggestVisibility)
//   1            ThisNode       (request: stored as the calling node's id)
//   0xFFFFFFFF   Everyone       always
//   0xFFFFFFFE   UserNamespace  the node's system class is SystemB or SystemMac
//   0xFFFFFFFD   SystemA        the node's system class is SystemA
//   0xFFFFFFFC   SystemB        the node's system class is SystemB
//   0xFFFFFFFB   SystemMac      the node's system class is SystemMac
//   other        a node id      it is that node

#include <cstdint>
#include <string_view>

#include "Common/BasicTypes/Version.h"
#include "Metadata/FsEntryAttribute.h"

namespace AttributeVisibilities
{
constexpr AttributeVisibility FromName = 0;
constexpr AttributeVisibility ThisNode = 1;
constexpr AttributeVisibility Everyone = 0xFFFFFFFF;
constexpr AttributeVisibility UserNamespace = 0xFFFFFFFE;
constexpr AttributeVisibility SystemA = 0xFFFFFFFD;
constexpr AttributeVisibility SystemB = 0xFFFFFFFC;
constexpr AttributeVisibility SystemMac = 0xFFFFFFFB;
} // namespace AttributeVisibilities

// "com.apple." names -> SystemMac, "user." names -> UserNamespace, anything else Everyone (case-sensitive).
AttributeVisibility SuggestVisibility(std::string_view name);
bool MatchVisibility(AttributeVisibility stored, NodeId node, AttributeVisibility system);

// The class of the running system.
class SystemVisibilityProvider
{
public:
    virtual ~SystemVisibilityProvider() = default;
    virtual AttributeVisibility GetSystemVisibility() const = 0;
};

class DefaultSystemVisibilityProvider : public SystemVisibilityProvider
{
public:
    AttributeVisibility GetSystemVisibility() const override { return AttributeVisibilities::SystemMac; }
};
