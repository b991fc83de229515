#include "Metadata/Helpers/AttributeValueHelpers.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"

void SetAttributeHelper::Interface::Validate() const
{
    if (!codec || !writer)
        VELOR_THROW(InvalidConfigException("Invalid configuration."));
}

SetAttributeHelper::SetAttributeHelper(const Params& params, const Interface& interface)
    : m_params(params), m_interface(interface), m_inPlace((params.flags & WriteInPlace) != 0)
{
    m_interface.Validate();
}

Tuple SetAttributeHelper::MakeAttributeKey(AttributeVisibility visibility) const
{
    return m_interface.codec->MakeAttributeKey(FsEntryAttribute{m_params.file, m_params.name, visibility});
}

Tuple SetAttributeHelper::MakeAttributeValue(const MemRange& data, StoredAttributeValue&& previous) const
{
    if (m_params.position > MaxAttributeValueEnd || data.Size() > MaxAttributeValueEnd - m_params.position)
        VELOR_THROW(InvalidArgumentException("The attribute value would end past the largest size."));
    if (std::holds_alternative<FileId>(previous))
        return WriteDatastream(data, std::move(previous));
    if (std::get<MutableBuffer>(previous).Size() > 0)
        return MakeEmbeddedAttributeValue(data, std::move(previous));
    if (m_interface.writer->ShouldWrite(m_params.name, m_params.position + data.Size()))
        return WriteDatastream(data, std::move(previous));
    return MakeEmbeddedAttributeValue(data, std::move(previous));
}

Tuple SetAttributeHelper::WriteDatastream(const MemRange& data, StoredAttributeValue&& previous) const
{
    FileId stream = std::holds_alternative<FileId>(previous) ? std::get<FileId>(previous) : FileId();
    DataStreamWriterBase::PutParams put;
    put.name = m_params.name;
    put.data = data;
    put.position = m_params.position;
    put.inPlace = m_inPlace;
    put.file = m_params.file;
    put.path = m_params.path;
    m_interface.writer->Put(put, &stream);
    return m_interface.codec->MakeAttributeValue(stream);
}

Tuple SetAttributeHelper::MakeEmbeddedAttributeValue(const MemRange& data, StoredAttributeValue&& previous) const
{
    MutableBuffer buffer;
    if (auto* embedded = std::get_if<MutableBuffer>(&previous))
        buffer = std::move(*embedded);
    const MemRange bytes = MakeEmbeddedAttributeMemRange(data, m_params.position, m_inPlace, &buffer);
    return m_interface.codec->MakeAttributeValue(m_params.link, bytes);
}

MemRange MakeEmbeddedAttributeMemRange(const MemRange& data, uint64_t position, bool inPlace, MutableBuffer* buffer)
{
    if (position > MaxAttributeValueEnd || data.Size() > MaxAttributeValueEnd - position)
        VELOR_THROW(InvalidArgumentException("The attribute value would end past the largest size."));
    const size_t end = static_cast<size_t>(position) + data.Size();
    if (inPlace)
    {
        const size_t old = buffer->Size();
        if (old < end)
        {
            MutableBuffer grown(end);
            if (old)
                std::memcpy(grown.MutableData(), buffer->Data(), old);
            std::memset(grown.MutableData() + old, 0, end - old);
            *buffer = std::move(grown);
        }
        if (data.Size())
            std::memcpy(buffer->MutableData() + position, data.Data(), data.Size());
        return buffer->ToMemRange();
    }
    if (position == 0)
        return data;
    MutableBuffer block(end);
    std::memset(block.MutableData(), 0, static_cast<size_t>(position));
    if (data.Size())
        std::memcpy(block.MutableData() + position, data.Data(), data.Size());
    *buffer = std::move(block);
    return buffer->ToMemRange();
}

void GetAttributeHelper::ReadAttributeValue(const ReadParams& params, StoredAttributeValue&& value,
                                            MutableBuffer* out) const
{
    if (auto* stream = std::get_if<FileId>(&value))
    {
        m_reader->Get(DataStreamReaderBase::GetParams{*stream, params.position, params.limitToBuffer}, out);
        return;
    }
    ReadEmbedded(params, std::move(std::get<MutableBuffer>(value)), out);
}

void GetAttributeHelper::ReadEmbedded(const ReadParams& params, MutableBuffer&& value, MutableBuffer* out)
{
    if (params.position == 0 && !params.limitToBuffer)
    {
        *out = std::move(value);
        return;
    }
    // At or past the end there is nothing to read (a size minus a larger position would wrap).
    if (params.position >= value.Size())
    {
        out->Clear();
        return;
    }
    uint64_t n = value.Size() - params.position;
    if (params.limitToBuffer)
        n = std::min<uint64_t>(n, out->Size());
    if (out->Size() < n)
    {
        MutableBuffer grown(static_cast<size_t>(n));
        *out = std::move(grown);
    }
    if (n)
        std::memcpy(out->MutableData(), value.Data() + params.position, static_cast<size_t>(n));
}
