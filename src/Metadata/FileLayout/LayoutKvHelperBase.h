#pragma once
// The layout record codec of a volmark, as far as the log store needs it: which metadata keys are layout
// records (the filter the log store registers with the metadata store), which of them is a file's live
// layout key and whose; and the object keys of the volmark's cloud objects.

#include <functional>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/FileId/FileId.h"
#include "Common/Tuple/ConstTuple.h"

namespace ObjectLayout
{

class LayoutKvHelperBase
{
public:
    virtual ~LayoutKvHelperBase() = default;

    // Accepts the keys of the volmark's layout records.
    virtual std::function<bool(const ConstTuple& key)> GetLayoutNotificationFilter() const = 0;
    // True for the live layout key of a file.
    virtual bool IsLiveKey(const ConstTuple& key) const = 0;
    // The file of a live layout key.
    virtual FileId LiveKeyToLogicalId(const ConstTuple& key) const = 0;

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
