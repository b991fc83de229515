// Objects whose descriptors carry sizes the layout does not allow: a real three-level tree is written, its
// root object's table is changed (with a matching MD5) and the blocks are located again with a cold
// descriptor cache. Every such size must be refused before a buffer or a read is sized from it.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutHealHelper.h"
#include "LayoutHarness.h"
#include "ObjectLayout/ObjectSerializer.h"

using namespace LayoutTest;
using ObjectLayout::Descriptor;
using ObjectLayout::LayoutDescriptors;
using ObjectLayout::ObjectSerializer;

namespace
{

const FileId FILE_ID(Version(NodeId{1}, 91));
// Blocks 0 and 1 share a level-1 descriptor of an older object; 20000 and 20001 lie in slot 1 of the
// level-3 root, so the root object refers to other objects as well as to its own block.
const uint32_t BLOCKS[] = {0, 1, 20000, 20001};
constexpr uint32_t OWN_BLOCK = 20001;
constexpr uint32_t LARGEST_BLOCK = uint32_t(Harness::BLOCK_SIZE + BlockStore::BlockBufferAllocator::AUX_SIZE);

std::string Fetch(Harness& h, const Uuid& id)
{
    std::string bytes(1 << 20, '\0');
    BasicMutableBuffer buffer(bytes.data(), bytes.size());
    return h.accessor
        ->GetObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix"), &buffer, 0,
                    GetObjectOptions())
        .ToString();
}

// Rewrites the object's table through `mutate` with the layout version it has, keeping its data bytes; the
// MD5 matches the new table. Returns how many pointers `mutate` changed.
int MutateObject(Harness& h, const Uuid& id, const std::function<int(const Uuid&, Descriptor*)>& mutate)
{
    std::string object = Fetch(h, id);
    ObjectSerializer::ObjectHeader header;
    ObjectSerializer::Deserialize(MemRange(object.data(), object.size()), &header, 0);
    ObjectLayout::SerializationContext context{h.volmark, static_cast<ObjectLayoutVersion>(header.layoutVersion)};
    LayoutDescriptors descriptors;
    ObjectSerializer::Deserialize(context, MemRange(object.data(), object.size()), &descriptors, 0);
    int changed = 0;
    for (Descriptor& descriptor : descriptors)
        changed += mutate(id, &descriptor);
    MutableBuffer table;
    size_t end = ObjectSerializer::Serialize(context, descriptors, &table, 0);
    EXPECT_EQ(end, header.dataOffset);
    std::string rewritten = std::string(table.Data(), end) + object.substr(header.dataOffset);
    h.accessor->PutObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix"),
                          MemRange(rewritten.data(), rewritten.size()), ObjectStoreRetryStrategy::NoRetry);
    return changed;
}

// Sets the header size of every descriptor pointer into another object.
std::function<int(const Uuid&, Descriptor*)> ForeignHeaderSize(uint32_t headerSize)
{
    return [headerSize](const Uuid& self, Descriptor* descriptor)
    {
        int changed = 0;
        for (uint16_t i = 0; i < descriptor->Size(); ++i)
        {
            Pointer p = descriptor->GetPointers()[i];
            if (p.IsDescr() && p.physId != self)
            {
                p.descr.headerSize = headerSize;
                descriptor->SetPointer(i, p);
                ++changed;
            }
        }
        return changed;
    };
}

// Sets offset and size of the object's own data pointer; an offset of 0 keeps the written one.
std::function<int(const Uuid&, Descriptor*)> OwnDataPointer(uint32_t offset, uint32_t size)
{
    return [offset, size](const Uuid& self, Descriptor* descriptor)
    {
        int changed = 0;
        for (uint16_t i = 0; i < descriptor->Size(); ++i)
        {
            Pointer p = descriptor->GetPointers()[i];
            if (p.IsData() && p.physId == self)
            {
                p.data = Pointer::BlockInfo{offset == 0 ? p.data.offset : offset, size};
                descriptor->SetPointer(i, p);
                ++changed;
            }
        }
        return changed;
    };
}

struct HostileCase
{
    const char* name;
    VolmarkVersion writtenAt;
    bool heal;
    std::function<int(const Uuid&, Descriptor*)> mutate;
    // The blocks whose walk meets the hostile size, and a text its error carries.
    std::vector<uint32_t> refused;
    const char* detail;
};

} // namespace

TEST(HostileObject, SizesTheLayoutDoesNotAllowAreRefusedBeforeAnythingIsSizedFromThem)
{
    const HostileCase cases[] = {
        {"descriptor table of 4 GiB",
         VolmarkV10,
         false,
         ForeignHeaderSize(4294967288u),
         {0, 1},
         "descr.headerSize=4294967288"},
        {"descriptor table just past the format's largest",
         VolmarkV10,
         false,
         ForeignHeaderSize(uint32_t(ObjectSerializer::MAX_HEADER_SIZE + 1)),
         {0, 1},
         "descr.headerSize="},
        {"block of 4 GiB",
         VolmarkV10,
         false,
         OwnDataPointer(0, 0xFFFFFF00u),
         {OWN_BLOCK},
         "Block pointer size exceeds the largest stored block"},
        {"block one byte over the largest stored block",
         VolmarkV10,
         false,
         OwnDataPointer(0, LARGEST_BLOCK + 1),
         {OWN_BLOCK},
         "Block pointer size exceeds the largest stored block"},
        // A layout-2 object met by a later format goes to healing, which sizes the data region from the
        // object's own data pointers; the root object cannot heal, so no block is found.
        {"healed object with 7.4 GiB of own data",
         VolmarkV7,
         true,
         OwnDataPointer(3974950027u, 3974950124u),
         {0, 1, 20000, OWN_BLOCK},
         "Broken descriptor layout chain detected"},
        {"healed object with own data one byte over the largest stored block",
         VolmarkV7,
         true,
         OwnDataPointer(0, LARGEST_BLOCK + 1),
         {0, 1, 20000, OWN_BLOCK},
         "Broken descriptor layout chain detected"},
        {"healed object with a table of 4 GiB below it",
         VolmarkV7,
         true,
         ForeignHeaderSize(4294967288u),
         {0, 1},
         "descr.headerSize=4294967288"},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness h(c.writtenAt);
        for (uint32_t block : BLOCKS)
            h.Write(FILE_ID, block, "block " + std::to_string(block));
        Pointer root = h.manager.roots.at(FILE_ID);
        ASSERT_TRUE(root.IsDescr());
        ASSERT_GT(MutateObject(h, root.physId, c.mutate), 0);
        if (c.heal)
        {
            h.volmark = VolmarkV8;
            h.healing = BlockStore::CreateObjectLayoutV2ToV3Upgrader();
        }
        h.ColdCache();
        h.accessor->largestBuffer = 0;
        for (uint32_t block : BLOCKS)
        {
            bool refused = std::find(c.refused.begin(), c.refused.end(), block) != c.refused.end();
            try
            {
                BlockStore::BlockLayout layout = h.Locate(FILE_ID, block);
                EXPECT_FALSE(refused) << "block " << block << " located with size " << layout.size;
                EXPECT_FALSE(layout.physId.is_nil()) << "block " << block;
            }
            catch (const BrokenLayoutException& e)
            {
                EXPECT_TRUE(refused) << "block " << block << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
            }
        }
        // Nothing was read into a buffer larger than a descriptor table can be.
        EXPECT_LE(h.accessor->largestBuffer, ObjectSerializer::MAX_HEADER_SIZE);
    }
}

// Healing asked directly for a pointer whose header size the format does not allow reads nothing.
TEST(HostileObject, HealingRefusesAHeaderSizeTheFormatDoesNotAllow)
{
    Harness h(VolmarkV7);
    h.Write(FILE_ID, 0, "zero");
    h.Write(FILE_ID, 1, "one");
    Pointer root = h.manager.roots.at(FILE_ID);
    ASSERT_TRUE(root.IsDescr());
    h.volmark = VolmarkV8;
    h.ColdCache();
    auto context = h.Context(nullptr);
    for (uint32_t headerSize : {0u, 31u, uint32_t(ObjectSerializer::MAX_HEADER_SIZE + 1), 0xFFFFFFFFu})
    {
        SCOPED_TRACE(headerSize);
        Pointer hostile = root;
        hostile.descr.headerSize = headerSize;
        int gets = h.accessor->gets;
        auto result = BlockStore::LayoutHealHelper::TryHeal(hostile, BlockStore::CreateObjectLayoutV2ToV3Upgrader(),
                                                            &context, ObjectStoreRetryStrategy::NoRetry);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "Healing strategy not applicable");
        EXPECT_EQ(h.accessor->gets, gets);
    }
    // The pointer as written heals.
    EXPECT_TRUE(BlockStore::LayoutHealHelper::TryHeal(root, BlockStore::CreateObjectLayoutV2ToV3Upgrader(), &context,
                                                      ObjectStoreRetryStrategy::NoRetry)
                    .success);
}
