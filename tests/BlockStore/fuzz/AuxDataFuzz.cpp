// libFuzzer target for the block aux-data reader: every 1024-byte aux area (the input, cut or padded with
// zeros to 1024 bytes) must either read as a map or throw one of the reader's listed errors: the range or
// tuple iterator's std::out_of_range, ObjectLayout::ObjectSerializerParseException, or the tuple layer's
// KeyValueParseException. Anything else, or a read outside the area (AddressSanitizer), is a bug. A map
// that was read must serialise and read back to itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "BlockStore/Common/AuxDataHeader.h"
#include "BlockStore/Common/ObjectSerializerParseException.h"
#include "Common/Exception/CommonExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kArea = 1024;
    // Its own heap block of exactly the area's size, so a read past it is caught.
    std::unique_ptr<char[]> area(new char[kArea]);
    std::memset(area.get(), 0, kArea);
    std::memcpy(area.get(), data, size < kArea ? size : kArea);
    // Most inputs get the magic, so that the search spends its time inside the header.
    if (size > 0 && (data[0] & 3) != 0)
    {
        const unsigned char magic[4] = {0xC0, 0xDE, 0xBA, 0x5E};
        std::memcpy(area.get(), magic, sizeof(magic));
    }
    BlockStore::AuxData map;
    size_t rawSize = 0;
    try
    {
        map = BlockStore::AuxDataHelper::DeserializeHeader(MemRange(area.get(), kArea), &rawSize);
    }
    catch (const ObjectLayout::ObjectSerializerParseException&)
    {
        return 0;
    }
    catch (const KeyValueParseException&)
    {
        return 0;
    }
    catch (const std::out_of_range&)
    {
        return 0;
    }
    catch (...)
    {
        std::abort();
    }
    // Round trip of what was read; keys or values above the fixed limit cannot occur in 1024 bytes.
    if (!map.empty())
    {
        const auto header = BlockStore::AuxDataWriter::SerializeHeader(map, rawSize);
        if (header->Size() <= kArea)
        {
            size_t again = 0;
            if (BlockStore::AuxDataHelper::DeserializeHeader(header->ToMemRange(), &again) != map || again != rawSize)
                std::abort();
        }
    }
    return 0;
}
