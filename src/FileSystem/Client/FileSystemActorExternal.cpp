// FileSystemActor: external files (one object of a registered data store, or an http(s) URL kept
// encrypted in the file's layout), the external-file test and direct links.
//
// A creation validates everything it can before the namespace entry exists; once the entry exists, any
// failure (presigned-address registration, encryption, the node record) removes the entry again before the
// error is passed on, so no name stands over a file without a node record.

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Crypto/AESCryptoKey.h"
#include "Crypto/AESValue.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Client/DirectLinkGeneratorBase.h"
#include "FileSystem/Client/ExternalFileExceptions.h"
#include "FileSystem/Client/ExternalFileSystemHelperBase.h"
#include "FileSystem/Client/ExternalFilesCreatorBase.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/Helpers/AwaitingCleanup.h"
#include "FileSystem/Client/HttpUtils.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "Metadata/ExternalFiles/ExternalFilesUtils.h"
#include "Metadata/FsCryptoContext.h"

namespace
{
constexpr uint32_t LIVE_SNAPSHOT = 0xFFFFFFFF;

void CheckHttpUrl(const std::string& url)
{
    if (!HttpUtils::IsValidHttpUrl(url))
        VELOR_THROW(HttpLinkFileException("The URL must use the http:// or https:// scheme"));
}
} // namespace

FileHandle FileSystemActor::CreateSingleObjectFile(const boost::filesystem::path& p, const std::string& dataStoreName,
                                                   const std::string& objectId,
                                                   const std::optional<SingleObjectFileMetadata>& metadata)
{
    VELOR_PROFILE_FUNCTION();
    m_externalHelper->ValidateCreateRequest(m_externalFilesEnabled, p);
    const auto [pointer, size] = m_externalCreator->CreateSingleObjectPointer(objectId, dataStoreName, metadata);
    const FileMetadata record = m_externalHelper->CreateExternalFileMetadata(size);

    NamespaceChange change(this);
    const EntryKey key = CreateEntry(FsEntry::File, p, path());
    // The removal awaits the metadata store: it runs after the handler is left.
    return FileSystemHelpers::ExecuteWithCleanupOnFailure(
        [&]
        {
            m_externalHelper->RegisterPresignedUrlExpiration(key.fileId);
            return FinalizeExternalFileCreation(key, record, ObjectLayout::BasePointer(pointer));
        },
        [&] { UndoCreatedEntry(key, p); }, m_logger);
}

FileHandle FileSystemActor::CreateHttpFile(const boost::filesystem::path& p, const std::string& url,
                                           std::optional<uint64_t> size)
{
    VELOR_PROFILE_FUNCTION();
    m_externalCreator->ValidateAdminAccess();
    m_externalHelper->ValidateCreateRequest(m_externalFilesEnabled, p);
    CheckHttpUrl(url);
    const uint64_t contentSize = size ? *size : m_externalCreator->FetchHttpFileSize(url);
    const FileMetadata record = m_externalHelper->CreateExternalFileMetadata(contentSize);

    NamespaceChange change(this);
    const EntryKey key = CreateEntry(FsEntry::File, p, path());
    return FileSystemHelpers::ExecuteWithCleanupOnFailure(
        [&]
        {
            ObjectLayout::HttpPointer pointer;
            pointer.encryptedUrl = EncryptUrl(url, key.key);
            return FinalizeExternalFileCreation(key, record, ObjectLayout::BasePointer(std::move(pointer)));
        },
        [&] { UndoCreatedEntry(key, p); }, m_logger);
}

void FileSystemActor::UpdateHttpFileUrl(const boost::filesystem::path& p, const std::string& url,
                                        std::optional<uint64_t> size)
{
    VELOR_PROFILE_FUNCTION();
    m_externalCreator->ValidateAdminAccess();
    const FsEntry entry = m_paths->GetEntry(p, 1);
    m_externalHelper->VerifyIsHttpFile(entry.id);
    CheckHttpUrl(url);
    const uint64_t contentSize = size ? *size : m_externalCreator->FetchHttpFileSize(url);
    const SecureString key = GetCryptoKey(FileContext(entry.linkId, entry.id, LIVE_SNAPSHOT));
    m_externalHelper->UpdateHttpFileLayout(entry.id, EncryptUrl(url, key), contentSize);
}

ExternalFileInfo FileSystemActor::GetExternalFileInfoById(const FileId& id)
{
    VELOR_PROFILE_FUNCTION();
    const ObjectLayout::SingleObjectPointer pointer = m_externalHelper->GetSingleObjectPointer(id);
    return m_externalCreator->GetExternalFileInfo(pointer);
}

ExternalFileInfo FileSystemActor::GetExternalFileInfo(const boost::filesystem::path& p)
{
    return GetExternalFileInfoById(GetEntryId(p, true));
}

bool FileSystemActor::IsExternalFile(const path& p, uint32_t)
{
    VELOR_PROFILE_FUNCTION();
    const FileId id = GetEntryId(p, true);
    return ExternalFilesUtils::IsExternalFile(m_layout.get(), id, m_snapshotId);
}

std::string FileSystemActor::GetDirectLink(const path& p, int32_t linkVersion)
{
    VELOR_PROFILE_FUNCTION();
    return m_directLinks->Create(m_loginEnvironment.webApplicationUrl, p, linkVersion);
}

FileHandle FileSystemActor::FinalizeExternalFileCreation(const EntryKey& key, const FileMetadata& metadata,
                                                         const ObjectLayout::BasePointer& pointer)
{
    DEBUG_POINT(DebugPointNames::ExternalFilesBeforeMetadata);
    Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::CreateFromMetadata, key.fileId, metadata,
          pointer);
    OnMetadataChanged(std::make_unique<PathChangedNotification>(key.linkId, key.type));
    m_pinning->OnFsEntryCreated(key.fileId, key.type);
    return MakeHandle(key.linkId, key.fileId, LIVE_SNAPSHOT, key.type);
}

std::string FileSystemActor::EncryptUrl(const std::string& url, const SecureString& key) const
{
    const AESValue value = m_crypto->Encrypt(url, AESCryptoKey(key, AESCryptoKey::IV_AUTO_GENERATE));
    return AESValue::Serialize(value);
}
