#pragma once
// DataStreamWriterBase: where attribute values too large to embed would go, a data stream entry of their
// own. NullDataStreamWriter is the writer of every known format: it never asks for a stream and writes
// nothing, so every value is embedded. DataStreamHandlersBuilder hands out the reader and writer of a
// format (InvalidConfigException "Invalid configuration." for VolmarkVersionUnknown).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Common/Buffers/Range.h"
#include "Common/FileId/FileId.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Metadata/DataStreamReader.h"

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
};
