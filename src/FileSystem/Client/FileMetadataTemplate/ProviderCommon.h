#pragma once
// File metadata templates: a self-contained snapshot of an existing entry (kind, full path, link target,
// file metadata, layout pointer, attributes and keys) from which the same entry can be created again.
//
//   FileMetadataTemplateProviderBase        MakeEntryTemplate(id)
//   FileMetadataTemplateProviderCommon      the collaborators, checked at construction
//   V4::FileMetadataTemplateProvider        every field but the backward key (formats up to V4)
//   FileMetadataTemplateProvider            the same, then the backward key (formats above V4)
//
// The id names the entry as the namespace manager does (its link id); the template's file id is the
// entry's file id, which the file store, attributes and layout are asked by. A missing link target, layout
// pointer or file metadata leaves that field empty; every other error of a collaborator ends the call and
// no partial template is returned. Used from the file system actor's execution only; nothing is owned.

#include <cstdint>
#include <memory>

#include "Actors/ActorRefBase.h"
#include "Common/FileId/FileId.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Metadata/RawFileSystemManager.h"

class FileAttributeManager;
class FileLayoutManagerBase;
class FileSystemInternal;
class FileSystemManagerBase;
class FsCryptoContextBase;
class PathManagerBase;
class ResumableActor;

class FileMetadataTemplateProviderBase
{
public:
    virtual ~FileMetadataTemplateProviderBase() = default;
    virtual FileMetadataTemplate MakeEntryTemplate(const FileId& id) const = 0;
};

class FileMetadataTemplateProviderCommon : public FileMetadataTemplateProviderBase
{
public:
    struct Params
    {
        ResumableActor* owner = nullptr;
        FileSystemInternal* internal = nullptr;
        FsCryptoContextBase* crypto = nullptr;
        FileAttributeManager* attributes = nullptr;
        FileLayoutManagerBase* layout = nullptr;
        FileSystemManagerBase* namespaceManager = nullptr;
        PathManagerBase* paths = nullptr;
        ActorRef metaStore;
        uint32_t snapshotId = 0xFFFFFFFF;

        // InvalidArgumentException "Invalid argument" when a collaborator is missing (all but the snapshot
        // id are needed: template making uses every one).
        void Validate() const;
    };

    explicit FileMetadataTemplateProviderCommon(Params params);

protected:
    Params m_params;
};

class FileMetadataTemplateProviderBuilder
{
public:
    // The full provider above V4, the format-4 provider at V4 and below.
    static std::unique_ptr<FileMetadataTemplateProviderCommon> Build(FileMetadataTemplateProviderCommon::Params params,
                                                                     VolmarkVersion version);
};
