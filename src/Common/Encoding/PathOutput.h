// Stream output of a Poco::Path: its native string form.
#pragma once

#include <ostream>

#include <Poco/Path.h>

inline std::ostream& operator<<(std::ostream& os, const Poco::Path& path)
{
    return os << path.toString();
}
