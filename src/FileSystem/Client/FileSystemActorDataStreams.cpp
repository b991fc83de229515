// FileSystemActor: the callables through which the handlers of attribute data streams reach the actor: a
// stream's bytes and size, its path, a new stream, and a write into a stream. Each runs on the actor's
// coroutine and lets every failure through; the content key is wiped when the callable returns.

#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "Metadata/FileMetadata.h"

namespace
{
constexpr MessagePriority STREAM_PRIORITY = MessagePriority::High;
} // namespace

FileContext FileSystemActor::StreamContext(const FileId& stream) const
{
    // The key is found through the stream's link: the id itself up to V10, from V11 the node's link.
    return FileContext(LinkOf(stream), stream, 0xFFFFFFFF);
}

std::unique_ptr<DataStreamReaderBase> FileSystemActor::BuildDataStreamReader(VolmarkVersion version) const
{
    return DataStreamHandlersBuilder::BuildReader({version}, MakeDataStreamReaderInterface());
}

std::unique_ptr<DataStreamWriterBase> FileSystemActor::BuildDataStreamWriter(VolmarkVersion version)
{
    return DataStreamHandlersBuilder::BuildWriter({version}, MakeDataStreamWriterInterface());
}

DataStreamReader::Interface FileSystemActor::MakeDataStreamReaderInterface() const
{
    DataStreamReader::Interface face;
    face.read = [this](const FileId& stream, uint64_t offset, BasicMutableBuffer* buffer) -> uint64_t
    {
        const SecureString key = GetCryptoKey(StreamContext(stream));
        return Await(STREAM_PRIORITY, m_fileStore, &FileStore::FileStoreBase::Get, stream, buffer, offset, key,
                     FileStore::RequestOptions())
            .Size();
    };
    face.getSize = [this](const FileId& stream) -> uint64_t
    {
        FileMetadata metadata{};
        GetFileMetadata(stream, &metadata);
        return metadata.size;
    };
    return face;
}

DataStreamWriter::Interface FileSystemActor::MakeDataStreamWriterInterface()
{
    DataStreamWriter::Interface face;
    // The path manager is made after the handlers: the callable holds the member, not the manager.
    face.getEntryPath = [paths = &m_paths](const FileId& stream)
    { return (*paths)->GetEntryFullPath(stream).string(); };
    face.createDataStream = [this](const std::string& p)
    { return CreateItemInternal(FsEntry::DataStream, path(p), path()); };
    face.write = [this](const FileId& stream, const MemRange& data, uint64_t offset, bool truncateFirst)
    {
        const SecureString key = GetCryptoKey(StreamContext(stream));
        if (truncateFirst)
            Await(STREAM_PRIORITY, m_fileStore, &FileStore::FileStoreBase::SetEndOfFile, stream, uint64_t(0), key);
        (void)Await(STREAM_PRIORITY, m_fileStore, &FileStore::FileStoreBase::Put, stream, data, offset, key,
                    FileStore::RequestOptions());
    };
    face.logger = &m_logger;
    return face;
}
