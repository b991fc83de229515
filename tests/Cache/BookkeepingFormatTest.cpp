#include <cstdio>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/AllocatorKvHelper.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/CacheMetaKvHelper.h"
#include "BlockStore/Cache/InvalidationKvHelper.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "CacheTestSupport.h"
#include "Common/Buffers/MutableBuffer.h"
#include "TestSupport/TempDir.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

std::string Hex(MemRange bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.Size(); ++i)
    {
        const auto byte = static_cast<uint8_t>(bytes.Data()[i]);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::string Hex(const ConstTuple& tuple)
{
    return Hex(tuple.ToMemRange());
}

const FileId FILE_F(Version(NodeId{7}, 0x10));
const FileId FILE_G(Version(NodeId{7}, 0x11));

// The key bytes of a file id element, as the tuple encoder writes it.
std::string FileHex(const FileId& file)
{
    return Hex(Tuple::Make(file.ToTupleElement()));
}

std::string RunCommand(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

PageDescriptor LivePage()
{
    PageDescriptor page;
    page.objectId = ExtendedObjectId(FILE_F);
    page.blockId = 7;
    page.pageId = 42;
    page.storedBytes = 4096;
    page.checksum = std::string("\x01\xab", 2);
    page.version = Version(NodeId{3}, 9);
    return page;
}

} // namespace

// Every key and value layout, byte for byte: prefixes are text constants whose NUL is counted, integers
// keep their width, a file id is a Version element, raw values are 8 little-endian bytes.
TEST(BookkeepingFormatTest, GoldenKeysAndValues)
{
    const std::string f = FileHex(FILE_F);
    struct Case
    {
        std::string name;
        Tuple bytes;
        std::string hex;
    };
    const PageDescriptor page = LivePage();
    PageDescriptor snapshotPage = page;
    snapshotPage.objectId.snapshotId = 3;
    snapshotPage.pinned = true;
    const std::vector<Case> cases = {
        {"MM 1", Tuple::Make("MM", uint8_t(1)), "0103004d4d00000201"},
        {"F 5", AllocatorKvHelper::FreePageKey(5), "010200460000040500000000000000"},
        {"MA", Tuple::Make("MA", uint8_t(0)), "0103004d4100000200"},
        {"S 2", LRUEvictionKvHelper::PageKey(2),
         "01020053000004"
         "0200000000000000"},
        {"P 9", LRUEvictionKvHelper::SequenceKey(9),
         "01020050000004"
         "0900000000000000"},
        {"A", MapperKvHelper::PageLayout::MakeKey(page.objectId, 7), "010200410000" + f + "0307000000"},
        {"SN", MapperKvHelper::PageLayout::MakeKey(snapshotPage.objectId, 7),
         "010300534e0000"
         "0303000000"
         "07" +
             Hex(Tuple::Make(Tuple::Make("A", FILE_F.ToTupleElement(), 7u))).substr(2)},
        {"page value", MapperKvHelper::PageLayout::MakeValue(page),
         "042a00000000000000"
         "0300100000" +
             Hex(Tuple::Make(TupleElement(page.version))) + "0200"},
        {"H", MapperKvHelper::PhysicalLayout::MakeKey(42),
         "01020048000004"
         "2a00000000000000"},
        {"physical value", MapperKvHelper::PhysicalLayout::MakeValue(page),
         f +
             "0307000000"
             "0300100000" +
             Hex(Tuple::Make(TupleElement(MemRange("\x01\xab", 2)))) + Hex(Tuple::Make(TupleElement(page.version))) +
             "03ffffffff"
             "0200"},
        {"D", MapperKvHelper::Dirty::MakePageKey(42),
         "01020044000004"
         "2a00000000000000"},
        {"O", MapperKvHelper::Dirty::MakeObjectKey(FILE_F, 5, 42),
         "0102004f0000" + f +
             "040500000000000000"
             "042a00000000000000"},
        {"T", MapperKvHelper::Dirty::MakeTimeKey(5, 42),
         "010200540000"
         "040500000000000000"
         "042a00000000000000"},
        {"I 1", InvalidationKvHelper::ByFile::MakeKey(FILE_F),
         "010200490000"
         "0201" +
             f},
        {"I 2", InvalidationKvHelper::ByTime::MakeKey(5),
         "010200490000"
         "0202"
         "040500000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.bytes), c.hex) << c.name;

    TempDir dir;
    BaseStores bases(Engine::Memory, dir.Path());
    Bookkeeping books(bases.Factory());
    KeyStore* store = books.store.get();
    CacheVersion version = CURRENT_CACHE_VERSION;
    EXPECT_TRUE(AllocatorKvHelper::InitializeCacheMetaVersion(store, &version));
    EXPECT_EQ(Hex(GetTuple(store, Tuple::Make("MA", uint8_t(0)))), "0304000000");
    CacheMetaKvHelper::WriteCacheId(store, "0123");
    // The id comes from a std::string: its length counts no NUL.
    EXPECT_EQ(Hex(GetTuple(store, Tuple::Make("M", uint8_t(0)))), "0104003031323300");
    CacheKv::PutRaw(store, Tuple::Make("ME", uint8_t(1)), 0x0102);
    MutableBuffer raw;
    EXPECT_EQ(Hex(store->Get(Tuple::Make("ME", uint8_t(1)).ToMemRange(), &raw, nullptr)), "0201000000000000");
}

// Values parse back into the descriptor, older value forms included; state records and markers behave as
// the owners rely on.
TEST(BookkeepingFormatTest, ValuesParseBackAndOlderFormsAreRead)
{
    const PageDescriptor page = LivePage();
    PageDescriptor viaLayout = MapperKvHelper::PageLayout::ParseKeyValue(
        MapperKvHelper::PageLayout::MakeKey(page.objectId, page.blockId), MapperKvHelper::PageLayout::MakeValue(page));
    PageDescriptor expected = page;
    expected.checksum.clear();
    EXPECT_EQ(viaLayout, expected);
    EXPECT_EQ(MapperKvHelper::PhysicalLayout::ParseKeyValue(MapperKvHelper::PhysicalLayout::MakeKey(42),
                                                            MapperKvHelper::PhysicalLayout::MakeValue(page)),
              page);

    PageDescriptor pinnedSnapshot = page;
    pinnedSnapshot.objectId.snapshotId = 3;
    pinnedSnapshot.pinned = true;
    const Tuple snapshotKey = MapperKvHelper::PageLayout::MakeKey(pinnedSnapshot.objectId, 7);
    EXPECT_EQ(MapperKvHelper::PageLayout::ObjectId(snapshotKey), pinnedSnapshot.objectId);
    EXPECT_EQ(MapperKvHelper::PageLayout::BlockId(snapshotKey), 7u);
    EXPECT_EQ(MapperKvHelper::PhysicalLayout::ParseKeyValue(MapperKvHelper::PhysicalLayout::MakeKey(42),
                                                            MapperKvHelper::PhysicalLayout::MakeValue(pinnedSnapshot)),
              pinnedSnapshot);

    // Older physical values: five elements (live, not pinned), six with a snapshot of 0 (live).
    const TupleElement checksum(MemRange(page.checksum.data(), page.checksum.size()));
    const Tuple five = Tuple::Make(FILE_F.ToTupleElement(), 7u, 4096u, checksum, TupleElement(page.version));
    const Tuple six = Tuple::Make(FILE_F.ToTupleElement(), 7u, 4096u, checksum, TupleElement(page.version), 0u);
    for (const Tuple* value : {&five, &six})
    {
        const PageDescriptor old =
            MapperKvHelper::PhysicalLayout::ParseKeyValue(Tuple::Make("H", uint64_t(42)), *value);
        EXPECT_TRUE(old.objectId.IsLive());
        EXPECT_FALSE(old.pinned);
        EXPECT_EQ(old.storedBytes, 4096u);
    }
    PageDescriptor three;
    MapperKvHelper::PageLayout::ParseValue(Tuple::Make(uint64_t(42), 4096u, TupleElement(page.version)), &three);
    EXPECT_EQ(three.pageId, 42u);
    EXPECT_FALSE(three.pinned);

    TempDir dir;
    BaseStores bases(Engine::Memory, dir.Path());
    Bookkeeping books(bases.Factory());
    KeyStore* store = books.store.get();
    EXPECT_TRUE(MapperKvHelper::InitializeKeySpace(store));
    EXPECT_FALSE(MapperKvHelper::InitializeKeySpace(store));
    EXPECT_THROW(MapperKvHelper::LoadState(store, 4), std::out_of_range);
    MapperKvHelper::SaveState(store, {-5, 1 << 20, 3});
    EXPECT_EQ(MapperKvHelper::LoadState(store, 4), (MapperKvHelper::State{-5, 1 << 20, 3}));
    EXPECT_EQ(MapperKvHelper::LoadState(store, 3).pinnedPages, 0u);
    MapperKvHelper::DeleteState(store);
    EXPECT_THROW(MapperKvHelper::LoadState(store, 4), std::out_of_range);
    store->Put(Tuple::Make("ME", uint8_t(0)).ToMemRange(), MemRange("1234567", 7));
    EXPECT_THROW(CacheKv::GetRaw(store, Tuple::Make("ME", uint8_t(0))), std::bad_cast);

    CacheVersion version = 4;
    store->Put(Tuple::Make("MA", uint8_t(0)).ToMemRange(), MemRange());
    EXPECT_FALSE(AllocatorKvHelper::InitializeCacheMetaVersion(store, &version));
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(CacheMetaKvHelper::InitializeCacheId(store), "");
    EXPECT_THROW(CacheMetaKvHelper::GetCacheId(store), std::out_of_range);

    PageDescriptor dirty = page;
    dirty.modTime = 77;
    MapperKvHelper::Dirty::SavePage(store, dirty);
    EXPECT_TRUE(MapperKvHelper::Dirty::IsDirty(store, 42));
    EXPECT_EQ(MapperKvHelper::Dirty::GetModTime(store, 42), 77u);
    MapperKvHelper::Dirty::DeletePage(store, dirty);
    EXPECT_EQ(MapperKvHelper::Dirty::GetModTime(store, 42), 0u);
}

// Which keys each range holds, on both engines: ranges include their end; a range over an empty interval
// holds nothing (it never wraps to every key).
class BookkeepingRangeTest : public ::testing::TestWithParam<Engine>
{
};

TEST_P(BookkeepingRangeTest, RangesHoldExactlyTheirKeys)
{
    TempDir dir;
    BaseStores bases(GetParam(), dir.Path() / "meta");
    Bookkeeping books(bases.Factory());
    KeyStore* store = books.store.get();
    books.transaction->BeginTransaction();
    for (uint32_t block = 0; block < 12; ++block)
    {
        for (const FileId& file : {FILE_F, FILE_G})
        {
            PageDescriptor page = LivePage();
            page.objectId = ExtendedObjectId(file);
            page.blockId = block;
            page.pageId = block + (file == FILE_G ? 100 : 0);
            page.modTime = 1000 + block;
            MapperKvHelper::SaveMappedPage(store, page);
            MapperKvHelper::Dirty::SavePage(store, page);
            page.objectId.snapshotId = 2;
            MapperKvHelper::SaveMappedPage(store, page);
        }
    }
    for (uint64_t page : {0u, 5u, 9u, 10u, 300u})
        AllocatorKvHelper::SetFreePage(store, page);
    books.transaction->CommitTransaction();

    auto count = [&](const KeyRange& range)
    {
        size_t n = 0;
        for (auto it = store->GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
            ++n;
        size_t back = 0;
        for (auto it = store->GetReverseIterator(range, nullptr); it->IsValid(); it->MovePrev())
            ++back;
        EXPECT_EQ(n, back);
        return n;
    };
    using Layout = MapperKvHelper::PageLayout;
    using Dirty = MapperKvHelper::Dirty;
    const ExtendedObjectId live(FILE_F), snapshot(FILE_F, 2);
    struct Case
    {
        std::string name;
        KeyRange range;
        size_t expected;
    };
    const std::vector<Case> cases = {
        {"blocks 4..7", Layout::Range(live, {4, 8}), 4},
        {"snapshot blocks 4..7", Layout::Range(snapshot, {4, 8}), 4},
        {"empty interval", Layout::Range(live, {0, 0}), 0},
        {"empty snapshot interval", Layout::Range(snapshot, {5, 5}), 0},
        {"live", Layout::LiveRange(), 24},
        {"snapshots", Layout::SnapshotRange(), 24},
        {"live from F 10", Layout::LiveRangeFrom(FILE_F, 10), 2 + 12},
        {"physical", MapperKvHelper::PhysicalLayout::Range(), 24},
        {"physical from 100", MapperKvHelper::PhysicalLayout::RangeFrom(100), 12},
        {"dirty pages 10..19", Dirty::RangeByPage(10, 20), 2},
        {"dirty pages to 0", Dirty::RangeByPage(0, 0), 0},
        {"dirty all", Dirty::RangeByPage(), 24},
        {"by object", Dirty::RangeByObject(), 24},
        {"by object F", Dirty::RangeByObject(FILE_F), 12},
        {"by object F from 1003 before 1006", Dirty::RangeByObject(FILE_F, 1003, 0, 1006), 3},
        {"by object F before 0", Dirty::RangeByObject(FILE_F, 0, 0, 0), 0},
        {"by time", Dirty::RangeByTime(), 24},
        {"by time from (1003, page 4) before 1005", Dirty::RangeByTime(1003, 4, 1005), 3},
        {"by time before 0", Dirty::RangeByTime(0, 0, 0), 0},
        {"free", AllocatorKvHelper::FreePages(), 5},
        {"free to 9", AllocatorKvHelper::FreePagesToLimit(9), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count(c.range), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Engines, BookkeepingRangeTest, ::testing::Values(Engine::Memory, Engine::Lmdb), EngineName);

// What LMDB holds after a scripted sequence, as mdb_dump prints it: the key bytes the helpers write, one
// "H" and one "A"/"SN" per mapped page, one time per dirty triple, and nothing of a rolled back change.
TEST(BookkeepingFormatTest, MdbDumpShowsTheStoredKeys)
{
    TempDir dir;
    {
        BaseStores bases(Engine::Lmdb, dir.Path() / "meta");
        Bookkeeping books(bases.Factory());
        KeyStore* store = books.store.get();
        books.transaction->BeginTransaction();
        MapperKvHelper::InitializeKeySpace(store);
        PageDescriptor page = LivePage();
        page.modTime = 5;
        MapperKvHelper::SaveMappedPage(store, page);
        MapperKvHelper::Dirty::SavePage(store, page);
        PageDescriptor snapshot = page;
        snapshot.objectId.snapshotId = 3;
        snapshot.pageId = 43;
        MapperKvHelper::SaveMappedPage(store, snapshot);
        AllocatorKvHelper::SetFreePage(store, 5);
        books.transaction->CommitTransaction();
        books.transaction->BeginTransaction();
        AllocatorKvHelper::SetFreePage(store, 6);
        books.transaction->RollbackTransaction();
    }
    const std::string out = RunCommand("mdb_dump '" + (dir.Path() / "meta").string() + "' 2>&1");
    std::set<std::string> keys;
    std::istringstream lines(out.substr(out.find("HEADER=END\n") + 11));
    std::string key, value;
    while (std::getline(lines, key) && key != "DATA=END" && std::getline(lines, value))
        keys.insert(key.substr(1));
    const PageDescriptor page = LivePage();
    PageDescriptor snapshot = page;
    snapshot.objectId.snapshotId = 3;
    const std::set<std::string> expected = {
        Hex(Tuple::Make("MM", uint8_t(0))),
        Hex(MapperKvHelper::PageLayout::MakeKey(page.objectId, 7)),
        Hex(MapperKvHelper::PageLayout::MakeKey(snapshot.objectId, 7)),
        Hex(MapperKvHelper::PhysicalLayout::MakeKey(42)),
        Hex(MapperKvHelper::PhysicalLayout::MakeKey(43)),
        Hex(MapperKvHelper::Dirty::MakePageKey(42)),
        Hex(MapperKvHelper::Dirty::MakeObjectKey(FILE_F, 5, 42)),
        Hex(MapperKvHelper::Dirty::MakeTimeKey(5, 42)),
        Hex(AllocatorKvHelper::FreePageKey(5)),
    };
    EXPECT_EQ(keys, expected) << out;
}
