#pragma once
// The value of one attribute record, built and read: embedded in the record (encrypted by the codec) or
// kept in a data stream whose id the record holds. The form follows the previous value; without one the
// data stream writer decides (the null writer never asks for a stream).
//
// Embedded bytes written at a position:
//   in place       the previous bytes, grown to position + size (a gap zero-filled), the data copied in
//   not in place   position 0: the data as it is; else `position` zero bytes, then the data
//
// A position whose end (position + size) overflows or passes 2^32 - 1 is refused with
// InvalidArgumentException before anything is allocated. A read at or past the end of a value is empty.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/Tuple/Tuple.h"
#include "Metadata/DataStream/DataStreamWriter.h"
#include "Metadata/FsEntryAttribute.h"

class FileAttributeKvHelperWrapperBase;

using StoredAttributeValue = std::variant<MutableBuffer, FileId>;

// The largest end of an attribute value: what a 32-bit size can tell.
constexpr uint64_t MaxAttributeValueEnd = 0xFFFFFFFFull;

class SetAttributeHelper
{
public:
    static constexpr uint32_t WriteInPlace = 4;

    struct Params
    {
        LinkId link;
        FileId file;
        std::string name;
        AttributeVisibility visibility = 0;
        uint32_t flags = 0;
        uint64_t position = 0;
        std::optional<std::string> path;
    };
    struct Interface
    {
        const FileAttributeKvHelperWrapperBase* codec = nullptr;
        const DataStreamWriterBase* writer = nullptr;
        void Validate() const;
    };

    SetAttributeHelper(const Params& params, const Interface& interface);

    Tuple MakeAttributeKey(AttributeVisibility visibility) const;
    Tuple MakeAttributeValue(const MemRange& data, StoredAttributeValue&& previous) const;

private:
    Tuple WriteDatastream(const MemRange& data, StoredAttributeValue&& previous) const;
    Tuple MakeEmbeddedAttributeValue(const MemRange& data, StoredAttributeValue&& previous) const;

    Params m_params;
    Interface m_interface;
    bool m_inPlace;
};

// The bytes to embed for `data` written at `position` over `buffer` (see the header comment).
MemRange MakeEmbeddedAttributeMemRange(const MemRange& data, uint64_t position, bool inPlace, MutableBuffer* buffer);

class GetAttributeHelper
{
public:
    struct ReadParams
    {
        bool limitToBuffer = false;
        uint64_t position = 0;
    };

    explicit GetAttributeHelper(const DataStreamReaderBase* reader) : m_reader(reader) {}
    void ReadAttributeValue(const ReadParams& params, StoredAttributeValue&& value, MutableBuffer* out) const;
    static void ReadEmbedded(const ReadParams& params, MutableBuffer&& value, MutableBuffer* out);

private:
    const DataStreamReaderBase* m_reader;
};
