#include "Metadata/DataStream/DataStreamWriter.h"

#include "Common/Exception/CommonExceptions.h"

std::unique_ptr<DataStreamReaderBase> DataStreamHandlersBuilder::BuildReader(const Params& params)
{
    return NullDataStreamReader::Create(params.version);
}

std::unique_ptr<DataStreamWriterBase> DataStreamHandlersBuilder::BuildWriter(const Params& params)
{
    if (params.version == VolmarkVersionUnknown)
        VELOR_THROW(InvalidConfigException("Invalid configuration."));
    return std::make_unique<NullDataStreamWriter>();
}

std::unique_ptr<DataStreamReaderBase> DataStreamHandlersBuilder::BuildReader(const Params& params,
                                                                             DataStreamReader::Interface)
{
    // Every known format keeps its attribute values embedded: its reader needs none of the callables.
    return BuildReader(params);
}

std::unique_ptr<DataStreamWriterBase> DataStreamHandlersBuilder::BuildWriter(const Params& params,
                                                                             DataStreamWriter::Interface)
{
    return BuildWriter(params);
}
