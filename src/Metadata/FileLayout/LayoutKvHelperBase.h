#pragma once
// The object keys of a volmark's cloud objects.

#include <string>

#include "Common/BasicTypes/Uuid.h"

namespace ObjectLayout
{

class LayoutKvHelperBase
{
public:
    // The name when the prefix is empty, else prefix + "/" + name.
    static std::string CreateObjectKey(const std::string& name, const std::string& objectPrefix)
    {
        return objectPrefix.empty() ? name : objectPrefix + "/" + name;
    }
    static std::string CreateObjectKey(const Uuid& id, const std::string& objectPrefix)
    {
        return CreateObjectKey(::ToString(id), objectPrefix);
    }
};

} // namespace ObjectLayout
