// Healing of objects a VolmarkV7 volmark wrote (layout 2) when a later format meets them.

#include <gtest/gtest.h>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutHealHelper.h"
#include "LayoutHarness.h"
#include "ObjectLayout/ObjectSerializer.h"

using namespace LayoutTest;

namespace
{
const FileId FILE_ID(Version(NodeId{1}, 77));

std::string WholeObject(Harness& h, const Uuid& id)
{
    std::string bytes(1 << 16, '\0');
    BasicMutableBuffer buffer(bytes.data(), bytes.size());
    MemRange range = h.accessor->GetObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix"),
                                           &buffer, 0, GetObjectOptions());
    return range.ToString();
}
} // namespace

TEST(LayoutHeal, VolmarkV7ObjectsAreRewrittenAsLayoutThreeWhenRead)
{
    Harness h(VolmarkV7);
    h.Write(FILE_ID, 0, "zero");
    h.Write(FILE_ID, 5, "five");
    Pointer root = h.manager.roots.at(FILE_ID);
    std::string before = WholeObject(h, root.physId);
    ASSERT_EQ(before[8], 2);

    // The volmark is opened at V8 with the upgrade strategy and nothing cached.
    h.volmark = VolmarkV8;
    h.healing = BlockStore::CreateObjectLayoutV2ToV3Upgrader();
    h.ColdCache();
    std::string failure;
    EXPECT_EQ(h.Read(FILE_ID, 5, &failure), "five");
    EXPECT_EQ(h.Read(FILE_ID, 0, &failure), "zero");
    EXPECT_EQ(failure, "");

    std::string after = WholeObject(h, root.physId);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[8], 3);
    uint32_t dataOffset = 0;
    std::memcpy(&dataOffset, before.data() + 4, 4);
    EXPECT_EQ(after.substr(32, dataOffset - 32), before.substr(32, dataOffset - 32));
    EXPECT_EQ(after.substr(dataOffset), before.substr(dataOffset));

    // Read again: served from the cache, no descriptor fetch.
    int gets = h.accessor->gets;
    EXPECT_EQ(h.Read(FILE_ID, 5, &failure), "five");
    EXPECT_EQ(h.accessor->gets, gets + 1);

    // Cold again, without a strategy: the healed object now parses as it is.
    h.healing.reset();
    h.ColdCache();
    EXPECT_EQ(h.Read(FILE_ID, 5, &failure), "five");
    EXPECT_EQ(failure, "");
}

TEST(LayoutHeal, WithoutAStrategyAV2ObjectIsABrokenLayout)
{
    Harness h(VolmarkV7);
    h.Write(FILE_ID, 0, "zero");
    h.Write(FILE_ID, 5, "five");
    h.volmark = VolmarkV8;
    h.ColdCache();
    EXPECT_THROW(h.Locate(FILE_ID, 5), BrokenLayoutException);
}

// The data region is sized by the object's own data pointers: a descriptor copied from another object
// names offsets that are not in this one.
TEST(LayoutHeal, OwnDataSizeIgnoresPointersIntoOtherObjects)
{
    Uuid self{};
    self.data[0] = 1;
    Uuid other{};
    other.data[0] = 2;
    ObjectLayout::Descriptor leaf(1, FILE_ID, 0);
    leaf.Append(Pointer(other, Pointer::BlockInfo{5000, 1200}, Version(NodeId{1}, 1)));
    leaf.Append(Pointer(self, Pointer::BlockInfo{200, 1100}, Version(NodeId{1}, 2)));
    EXPECT_EQ(BlockStore::LayoutHealHelper::CalculateOwnDataSize(self, {leaf}, 200), 1100u);
    EXPECT_EQ(BlockStore::LayoutCommonHelper::CalculateDataBlocksSize({leaf}, 200), 6000u);
}

TEST(LayoutHeal, ValidationFailures)
{
    Harness h(VolmarkV8);
    auto context = h.Context(nullptr);
    Uuid self{};
    self.data[0] = 1;
    ObjectLayout::Descriptor inner(2, FILE_ID, 0);
    inner.Append(Pointer(self, Pointer::DescriptorInfo{1, 0}, Version::Zero));
    inner.Append(Pointer(self, Pointer::DescriptorInfo{1, 0}, Version::Zero));
    ObjectLayout::Descriptor leaf(1, FILE_ID, 0);
    leaf.Append(Pointer(self, Pointer::BlockInfo{300, 10}, Version(NodeId{1}, 2)));
    Pointer asked(self, Pointer::DescriptorInfo{3, 0}, Version::Zero);
    auto result = BlockStore::LayoutHealHelper::ValidateHealedObject(asked, {inner, leaf}, &context);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind("Descriptor index out of bounds", 0), 0u) << result.message;
    asked.descr.index = 0;
    result = BlockStore::LayoutHealHelper::ValidateHealedObject(asked, {inner, leaf}, &context);
    EXPECT_EQ(result.message.rfind("Physical object consistency check failed", 0), 0u) << result.message;
    EXPECT_EQ(BlockStore::LayoutHealHelper::ValidateHealedObject(asked, {}, &context).message, "Descriptors are empty");
}
