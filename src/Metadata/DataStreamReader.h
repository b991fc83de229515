#pragma once
// DataStreamReaderBase: reads the attribute data streams of a volmark (formats V11 and later keep large
// attribute values in a stream of their own). NullDataStreamReader is the reader of every known format
// until streams are served: it reads nothing and reports size 0.

#include <cstdint>
#include <memory>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "Common/Volmark/VolmarkVersion.h"

class DataStreamReaderBase
{
public:
    struct GetParams
    {
        FileId stream;
        uint64_t offset = 0;
        // When set, at most the buffer's current size is read.
        bool bounded = false;
    };

    virtual ~DataStreamReaderBase() = default;
    // The number of bytes read into `buffer`.
    virtual uint64_t Get(const GetParams& params, BasicMutableBuffer* buffer) const = 0;
    virtual uint64_t GetSize(const FileId& stream) const = 0;
};

class NullDataStreamReader : public DataStreamReaderBase
{
public:
    uint64_t Get(const GetParams&, BasicMutableBuffer*) const override { return 0; }
    uint64_t GetSize(const FileId&) const override { return 0; }

    // InvalidConfigException "Invalid configuration." for VolmarkVersionUnknown.
    static std::unique_ptr<DataStreamReaderBase> Create(VolmarkVersion version);
};
