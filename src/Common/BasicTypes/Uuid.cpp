#include "Common/BasicTypes/Uuid.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/random.h>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "Common/Buffers/SerializationException.h"

size_t Serialize(const Uuid& uuid, MutableBuffer* buffer, size_t offset)
{
    buffer->Copy(MemRange(reinterpret_cast<const char*>(uuid.data), 16), offset, 16);
    return offset + 16;
}

size_t Deserialize(const MemRange& range, Uuid* out, size_t offset)
{
    if (offset > range.Size() || range.Size() - offset < 16)
        VELOR_THROW(SerializationException("Serialization exception."), range.Size(), offset, 16);
    std::memcpy(out->data, range.Data() + offset, 16);
    return offset + 16;
}

std::string ToString(const Uuid& uuid)
{
    return boost::uuids::to_string(uuid);
}

Uuid ToUuid(const std::string& text)
{
    // Boost's parser takes the accepted forms and throws std::runtime_error "invalid uuid string" otherwise.
    try
    {
        return boost::uuids::string_generator()(text);
    }
    catch (const std::runtime_error& e)
    {
        VELOR_THROW(std::runtime_error(e.what()), text);
    }
}

Uuid UuidGenerator::Generate() const
{
    Uuid uuid;
    size_t filled = 0;
    while (filled < sizeof(uuid.data))
    {
        const ssize_t n = getrandom(uuid.data + filled, sizeof(uuid.data) - filled, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            VELOR_THROW(IoException("getrandom failed"), std::strerror(errno));
        }
        filled += static_cast<size_t>(n);
    }
    uuid.data[6] = static_cast<uint8_t>((uuid.data[6] & 0x0F) | 0x40);
    uuid.data[8] = static_cast<uint8_t>((uuid.data[8] & 0x3F) | 0x80);
    return uuid;
}
