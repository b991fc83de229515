#include "Common/Utils/HostName.h"

#include <cerrno>

#include <unistd.h>

std::string GetHostName()
{
    char buffer[1024] = {};
    errno = 0;
    if (::gethostname(buffer, sizeof(buffer)) != 0)
        return errno != 0 ? "unknown" : "";
    // A name that fills the buffer exactly may come back without its terminator.
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}
