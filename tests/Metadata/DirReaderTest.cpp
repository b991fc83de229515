// The directory reader over the "ReadDir" procedure of the real metadata store: pages and their cursors,
// metadata of this node against the global record, attribute visibility, Unix modes and owners (also
// broken ones), broken metadata of a file (skipped) and of a directory (the page fails), and the read
// for pinning through the raw manager.

#include <gtest/gtest.h>

#include <unistd.h>

#include "FakeFileSystemInternal.h"
#include "Metadata/AttributeVisibility.h"
#include "Metadata/DirReaderCommon.h"
#include "Metadata/KvHelpers/DirKvHelper.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "NamespaceFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace NamespaceTest;

namespace
{
using FakeFileSystem = FakeFileSystemInternal;

class DirReaderTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    DirReaderTest() : ns(GetParam()), metaKv(FileMetadataKvHelperBase::CreateHelper(GetParam()))
    {
        const NodeKvHelper* kv = ns.nodeKv.get();
        const VolmarkVersion version = GetParam();
        ns.store->RegisterReadOnlyProcedure(FileSystemStoredProcs::ReadDirProcName,
                                            [kv, version](MetaStoreProcContext* context, const ProcParams& call)
                                            { FileSystemStoredProcs::ReadDirStoredProc(version, kv, context, call); });
        DirReaderCommon::Params params;
        params.nodeId = ns.node;
        params.cryptoContext = ns.crypto.get();
        params.metadataHelper = metaKv.get();
        params.attributeHelper = ns.attrKv.get();
        params.fileSystem = &fileSystem;
        params.rawManager = ns.raw.get();
        params.nodeHelper = ns.nodeKv.get();
        params.metaStore = ns.procs.get();
        reader = CreateDirReader(GetParam(), params);
        ns.M().Start(nullptr);
    }

    EntryKey Make(const std::string& name, FsEntry::Type type = FsEntry::File, uint64_t size = 10)
    {
        const EntryKey key = ns.M().Create({type, dir, name, std::nullopt, std::nullopt});
        Put(metaKv->CreateKey(key.fileId), metaKv->CreateValue(FileMetadata{size, 1, 2, {}}));
        return key;
    }
    void Put(const Tuple& key, const Tuple& value)
    {
        auto batch = ns.store->CreateWriteBatch();
        batch->Put(key, value);
        ns.store->Commit(batch);
    }
    void SetAttr(const EntryKey& entry, const std::string& name, uint32_t visibility, const Tuple& plain)
    {
        Put(ns.attrKv->MakeAttributeKey(FsEntryAttribute{entry.fileId, name, visibility}),
            ns.attrKv->MakeAttributeValue(entry.linkId, MemRange(plain.Data(), plain.Size())));
    }
    std::map<std::string, FsEntry> ReadAll(MaxKeys pageSize, int* pages = nullptr)
    {
        std::map<std::string, FsEntry> entries;
        Tuple cursor;
        int count = 0;
        do
        {
            ReadDirResult page = reader->ReadDir(dir, cursor, pageSize);
            EXPECT_LE(page.entries.size(), pageSize);
            for (auto& e : page.entries)
                entries[e.name] = e;
            cursor = page.cursor;
            ++count;
        } while (!cursor.IsEmpty() && count < 100);
        if (pages)
            *pages = count;
        return entries;
    }

    Namespace ns;
    std::unique_ptr<FileMetadataKvHelperBase> metaKv;
    FakeFileSystem fileSystem;
    std::unique_ptr<DirReaderBase> reader;
    const LinkId dir{FsConstants::GetRootId()};
};
} // namespace

TEST_P(DirReaderTest, PagesOfOneAndTwoReadTheWholeDirectory)
{
    for (int i = 0; i < 5; ++i)
        Make("e" + std::to_string(i), i == 2 ? FsEntry::Dir : FsEntry::File, 100 + i);
    for (MaxKeys size : {MaxKeys(1), MaxKeys(2), ProcParams::UNLIMITED_KEYS})
    {
        int pages = 0;
        const auto entries = ReadAll(size, &pages);
        ASSERT_EQ(entries.size(), 5u) << "page size " << size;
        EXPECT_EQ(entries.at("e3").size, 103u);
        EXPECT_EQ(entries.at("e2").type, FsEntry::Dir);
        EXPECT_EQ(entries.at("e2").unixMode, 040755u);
        EXPECT_EQ(entries.at("e1").unixMode, 0100644u);
        EXPECT_EQ(entries.at("e1").unixUid, uint32_t(::getuid()));
        EXPECT_EQ(pages, size == 1 ? 5 : size == 2 ? 3 : 1);
    }
    EXPECT_EQ(ThrownMessage([&] { reader->ReadDir(dir, Tuple(), 0); }), "A directory page needs at least one key.");
    EXPECT_TRUE(reader->ReadDir(LinkId(Version(NodeId(5), 5)), Tuple(), 10).entries.empty());
}

TEST_P(DirReaderTest, MetadataAndAttributesByNode)
{
    const EntryKey a = Make("a", FsEntry::File, 1);
    // This node's own metadata wins over the global record; another node's alone does not list the entry.
    Put(metaKv->CreateLocalKey(ns.node, a.fileId), metaKv->CreateValue(FileMetadata{77, 1, 2, {}}));
    const EntryKey b = ns.M().Create({FsEntry::File, dir, "b", std::nullopt, std::nullopt});
    Put(metaKv->CreateLocalKey(NodeId(99), b.fileId), metaKv->CreateValue(FileMetadata{5, 1, 2, {}}));
    SetAttr(a, "everyone", AttributeVisibilities::Everyone, Tuple::Make("E"));
    SetAttr(a, "mine", uint32_t(ns.node), Tuple::Make("M"));
    SetAttr(a, "other", 99, Tuple::Make("O"));
    SetAttr(a, "windows", AttributeVisibilities::SystemA, Tuple::Make("W"));
    SetAttr(a, DirKvHelper::OwnerAttribName, uint32_t(ns.node), Tuple::Make(uint32_t(0xFFFFFFFF), uint32_t(7)));
    SetAttr(a, DirKvHelper::ModeAttribName, AttributeVisibilities::UserNamespace, Tuple::Make(uint32_t(0100600)));
    const auto entries = ReadAll(10);
    ASSERT_EQ(entries.size(), 1u);
    const FsEntry& e = entries.at("a");
    EXPECT_EQ(e.size, 77u);
    EXPECT_EQ(e.unixMode, 0100600u);
    EXPECT_EQ(e.unixUid, uint32_t(::getuid())) << "0xFFFFFFFF is no owner";
    EXPECT_EQ(e.unixGid, 7u);
    std::set<std::string> names;
    for (const auto& [name, value] : e.attributes)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"everyone", "mine"}));
}

TEST_P(DirReaderTest, BrokenRecords)
{
    const EntryKey ok = Make("ok");
    const EntryKey owner = Make("owner");
    // An owner of one number is malformed: the entry keeps the defaults and stays listed.
    SetAttr(owner, DirKvHelper::OwnerAttribName, uint32_t(ns.node), Tuple::Make(uint32_t(5)));
    const EntryKey file = Make("broken-file");
    Put(metaKv->CreateKey(file.fileId), Tuple::Make(uint8_t(1)));
    LogCapture log("", LogLevel::Warning);
    auto entries = ReadAll(10);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("owner").unixGid, uint32_t(::getgid()));
    EXPECT_EQ(log.Count("Skipping dir entry in dir "), 1u);
    EXPECT_EQ(log.Count("Broken metadata value for entry 'broken-file'"), 1u);

    const EntryKey sub = Make("broken-dir", FsEntry::Dir);
    Put(metaKv->CreateKey(sub.fileId), Tuple::Make(uint8_t(1)));
    EXPECT_ANY_THROW(reader->ReadDir(dir, Tuple(), 10)) << "a directory's broken metadata fails the page";
    (void)ok;
}

TEST_P(DirReaderTest, ReadForPinning)
{
    const EntryKey a = Make("a");
    const EntryKey b = Make("b", FsEntry::Dir);
    fileSystem.metadata[a.fileId] = FileMetadata{42, 3, 4, {}};
    const auto result = reader->ReadDirForPinning(dir.ToFileId(), 0);
    ASSERT_EQ(result.entries.size(), 2u);
    for (const auto& e : result.entries)
    {
        if (e.id == a.fileId)
        {
            EXPECT_EQ(e.name, "a");
            EXPECT_EQ(e.size, 42u);
            EXPECT_EQ(e.accessKey, a.key);
        }
        else
        {
            EXPECT_EQ(e.name, "b");
            EXPECT_EQ(e.size, 0u);
            EXPECT_EQ(e.accessKey, b.key);
        }
        EXPECT_EQ(e.unixMode, 0u);
        EXPECT_EQ(e.unixUid, 0xFFFFFFFFu);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DirReaderTest, ::testing::Values(VolmarkV4, VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
