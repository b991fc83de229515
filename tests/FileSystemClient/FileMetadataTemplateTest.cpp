// Templates of existing entries over the real namespace, path and attribute managers and crypto context,
// with a file store face that answers one node record and a layout face that answers one pointer: what
// each field holds for a file and a link, the backward key of the newer formats only, the provider each
// format gets, a missing entry, and the collaborators construction refuses to go without.

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileMetadataTemplate/Provider.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "PathTestSupport.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace PathTest;

namespace
{
// GetFileMetadata answers for one file; everything else is not served.
class NodeRecords : public FileSystemInternal
{
public:
    FileId GetEntryId(const path&, bool) override { NotImplemented(); }
    FsEntry::Type GetEntryType(const path&, bool) override { NotImplemented(); }
    FileId GetEntryParentId(const FileId&, unsigned int) override { NotImplemented(); }
    FileHandle CreateInternalFile(const path&, const FileSystem::LockingOptions&) override { NotImplemented(); }
    PreloadDirEntriesResult ReadDirForPinning(const FileId&, uint32_t) override { NotImplemented(); }
    std::vector<FileId> ReadDirForPrefetch(const FileId&, unsigned int, unsigned int) override { NotImplemented(); }
    RawFileSystemManagerCommon::FsEntryResult GetEncryptedEntry(const FileId&, uint32_t) override { NotImplemented(); }
    PrelockListGen::FilePrelockList ListLockableSiblings(const FileId&) override { NotImplemented(); }
    PrelockListGen::FilePrelockList GenerateFutureFileIds(uint64_t) override { NotImplemented(); }
    void ImposePullDataBarrier(const VecFileIds&) override { NotImplemented(); }
    bool GetFileMetadata(const FileId& id, FileMetadata* out) const override
    {
        if (id != withRecord)
            return false;
        *out = record;
        return true;
    }
    void FillOsAttributes(FsEntry*) const override { NotImplemented(); }
    bool FillMetadata(FsEntry*) const override { NotImplemented(); }

    FileId withRecord;
    FileMetadata record;
};

// ReadLayoutPointer answers one pointer for one file at one snapshot; asked ids are recorded.
class LayoutPointers : public FileLayoutManagerBase
{
public:
    ObjectLayout::Info ReadLayoutInfo(const FileId&, uint32_t) override { NotImplemented(); }
    ObjectLayout::Pointer ReadLayoutPointer(const FileId& id, uint32_t snapshotId) override
    {
        asked.push_back(id);
        if (id == withPointer && snapshotId == 0xFFFFFFFF)
            return pointer;
        return ObjectLayout::Pointer();
    }
    void WriteLayoutPointer(const FileId&, const ObjectLayout::Pointer&) override { NotImplemented(); }
    void AddGarbageMarker(const FileId&, const ObjectLayout::Pointer&) override { NotImplemented(); }
    void DeleteLayout(const FileId&) override { NotImplemented(); }

    FileId withPointer;
    ObjectLayout::Pointer pointer{Version(NodeId(4), 77)};
    std::vector<FileId> asked;
};

class FileMetadataTemplateTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    FileMetadataTemplateTest()
        : volume(GetParam()), pm(volume.MakeManager(false)),
          attributes(volume.ns.failing.get(), volume.ns.attrKv.get(),
                     std::make_unique<DefaultSystemVisibilityProvider>(), std::make_unique<NullDataStreamReader>(),
                     std::make_unique<NullDataStreamWriter>(), NodeId(7))
    {
        RunOn(actor, [&](ScriptActor& self) { owner = &self; });
    }

    FileMetadataTemplateProviderCommon::Params Params()
    {
        FileMetadataTemplateProviderCommon::Params params;
        params.owner = owner;
        params.internal = &nodes;
        params.crypto = volume.ns.crypto.get();
        params.attributes = &attributes;
        params.layout = &layout;
        params.namespaceManager = volume.ns.manager.get();
        params.paths = pm.get();
        params.metaStore = actor;
        return params;
    }

    Volume volume;
    std::unique_ptr<PathManager> pm;
    FileAttributeManager attributes;
    NodeRecords nodes;
    LayoutPointers layout;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Owner", [] { return new ScriptActor(); });
    ResumableActor* owner = nullptr;
};
} // namespace

TEST_P(FileMetadataTemplateTest, FieldsOfAFileAndOfALink)
{
    volume.Make({pm.get()}, "Dir", FsEntry::Dir);
    const EntryKey file = volume.Make({pm.get()}, "Dir/File.txt", FsEntry::File);
    const EntryKey link = volume.Make({pm.get()}, "Dir/ln", FsEntry::Link, std::string("Dir/File.txt"));
    const std::string value = "attribute value";
    SetAttrParams set;
    set.name = "user.tag";
    attributes.SetAttribute(file.linkId, file.fileId, set, MemRange(value.data(), value.size()), {});
    nodes.withRecord = file.fileId;
    nodes.record = FileMetadata{4096, 11, 22, {}};
    layout.withPointer = file.fileId;

    auto provider = FileMetadataTemplateProviderBuilder::Build(Params(), GetParam());
    const bool full = GetParam() > VolmarkV4;
    EXPECT_EQ(dynamic_cast<FileMetadataTemplateProvider*>(provider.get()) != nullptr, full);

    const FileMetadataTemplate t = provider->MakeEntryTemplate(file.linkId.ToFileId());
    EXPECT_EQ(t.type, FsEntry::File);
    EXPECT_EQ(t.fileId, file.fileId) << "the node's id, also where it differs from the link's";
    EXPECT_EQ(t.path, boost::filesystem::path("Dir/File.txt"));
    EXPECT_FALSE(t.linkTarget);
    EXPECT_EQ(t.metadata, nodes.record);
    ASSERT_TRUE(t.layoutPointer);
    EXPECT_EQ(t.layoutPointer->version, layout.pointer.version);
    EXPECT_EQ(layout.asked.back(), file.fileId);
    EXPECT_EQ(t.entryKey, volume.ns.crypto->GetFwdCryptoKey(file.linkId));
    ASSERT_EQ(t.attributes.size(), 1u);
    EXPECT_EQ(t.attributes[0].first, "user.tag");
    EXPECT_EQ(std::string(t.attributes[0].second.Data(), t.attributes[0].second.Size()), value);
    EXPECT_EQ(t.secondKey.has_value(), full);
    if (full)
        EXPECT_EQ(*t.secondKey, volume.ns.crypto->GetBwdCryptoKey(file.linkId, FsEntryHints{}));

    const FileMetadataTemplate l = provider->MakeEntryTemplate(link.linkId.ToFileId());
    EXPECT_EQ(l.type, FsEntry::Link);
    ASSERT_TRUE(l.linkTarget);
    EXPECT_EQ(*l.linkTarget, "Dir/File.txt");
    EXPECT_FALSE(l.layoutPointer);
    EXPECT_EQ(l.metadata, FileMetadata{}) << "no node record: zeros, no failure";

    EXPECT_EQ(ThrownMessage([&] { provider->MakeEntryTemplate(FileId(Version(NodeId(3), 999))); }),
              "The path is invalid.");
}

TEST_P(FileMetadataTemplateTest, EveryCollaboratorIsNeeded)
{
    using P = FileMetadataTemplateProviderCommon::Params;
    const std::vector<std::function<void(P&)>> drops = {
        [](P& p) { p.owner = nullptr; },  [](P& p) { p.internal = nullptr; },
        [](P& p) { p.crypto = nullptr; }, [](P& p) { p.attributes = nullptr; },
        [](P& p) { p.layout = nullptr; }, [](P& p) { p.namespaceManager = nullptr; },
        [](P& p) { p.paths = nullptr; },  [](P& p) { p.metaStore.reset(); },
    };
    for (size_t i = 0; i < drops.size(); ++i)
    {
        P params = Params();
        drops[i](params);
        EXPECT_EQ(ThrownMessage([&] { FileMetadataTemplateProviderBuilder::Build(params, GetParam()); }),
                  "Invalid argument")
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FileMetadataTemplateTest, ::testing::Values(VolmarkV4, VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
