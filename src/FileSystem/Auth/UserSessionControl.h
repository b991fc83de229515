#pragma once
// Auth::UserSessionControl: what the file system tells the user session actor about shared entries. An
// actor interface: the file system actor awaits it.
//
//   SharedEntryRemoved(entry, principals)   a shared entry was deleted; in one write batch the session
//                                           revokes the entry's access records of each listed principal,
//                                           or, with no list, every access record its share index holds
//                                           for the entry

#include <optional>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "Common/FileId/FileId.h"

namespace Auth
{
class UserSessionControl
{
public:
    virtual ~UserSessionControl() = default;
    virtual void SharedEntryRemoved(const FileId& entry, std::optional<std::vector<boost::uuids::uuid>> principals) = 0;
};
} // namespace Auth
