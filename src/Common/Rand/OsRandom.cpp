#include "Common/Rand/OsRandom.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "Common/Exception/CommonExceptions.h"

void FillOsRandom(void* data, size_t size)
{
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::getrandom(out, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            VELOR_THROW(IoException("Cannot read random bytes from the operating system"), std::strerror(errno));
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
}
