#pragma once
// DataStreamWriterBase: where attribute values too large to embed would go, a data stream entry of their
// own. NullDataStreamWriter is the writer of every known format: it never asks for a stream and writes
// nothing, so every value is embedded. DataStreamHandlersBuilder hands out the reader and writer of a
// format (InvalidConfigException "Invalid configuration." for VolmarkVersionUnknown).
//
// The owner of the handlers (the file system actor) supplies what a stream handler may call: for a reader
// the bytes and the size of a stream; for a writer a stream's path, a new stream at a path and a write
// into a stream (truncated to 0 first when asked). The null handlers call none of them. The callables may
// point into their owner: the handlers must not outlive it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Common/Buffers/Range.h"
#include "Common/FileId/FileId.h"
#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Metadata/DataStreamReader.h"
#include "Metadata/EntryKey.h"

namespace DataStreamReader
{
struct Interface
{
    // The bytes of the stream from `offset` into the buffer; the number read.
    std::function<uint64_t(const FileId& stream, uint64_t offset, BasicMutableBuffer* buffer)> read;
    std::function<uint64_t(const FileId& stream)> getSize;
};
} // namespace DataStreamReader

namespace DataStreamWriter
{
struct Interface
{
    std::function<std::string(const FileId& stream)> getEntryPath;
    std::function<EntryKey(const std::string& path)> createDataStream;
    std::function<void(const FileId& stream, const MemRange& data, uint64_t offset, bool truncateFirst)> write;
    // Not owned.
    const Logger* logger = nullptr;
};
} // namespace DataStreamWriter

class DataStreamWriterBase
{
public:
    struct PutParams
    {
        std::string_view name;
        MemRange data;
        uint64_t position = 0;
        bool inPlace = false;
        FileId file;
        std::optional<std::string> path;
    };

    virtual ~DataStreamWriterBase() = default;
    // Writes the data and leaves the stream written in `stream`.
    virtual void Put(const PutParams& params, FileId* stream) const = 0;
    // Whether a value of this name and total size goes to a data stream.
    virtual bool ShouldWrite(std::string_view name, uint64_t totalSize) const = 0;
};

class NullDataStreamWriter : public DataStreamWriterBase
{
public:
    void Put(const PutParams&, FileId*) const override {}
    bool ShouldWrite(std::string_view, uint64_t) const override { return false; }
};

class DataStreamHandlersBuilder
{
public:
    struct Params
    {
        VolmarkVersion version = VolmarkVersionUnknown;
    };
    static std::unique_ptr<DataStreamReaderBase> BuildReader(const Params& params);
    static std::unique_ptr<DataStreamWriterBase> BuildWriter(const Params& params);
    static std::unique_ptr<DataStreamReaderBase> BuildReader(const Params& params, DataStreamReader::Interface face);
    static std::unique_ptr<DataStreamWriterBase> BuildWriter(const Params& params, DataStreamWriter::Interface face);
};
