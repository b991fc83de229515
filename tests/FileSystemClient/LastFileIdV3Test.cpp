// The last file id of a node in a key stack V3 volmark, read from the backward path records of a real
// versioned key store: the highest counter of that node wins, other nodes' records and other record kinds
// around the range do not count, and a node without records has no last id.

#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/Helpers/LastFileIdV3.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreControl.h"
#include "Metadata/KvHelpers/V3/PathKvHelper.h"
#include "VersionedKeyStore/VersionedStoreFixture.h"

using FileSystemHelpers::FindLastFileIdV3;
using V3::PathKvHelper;

namespace
{
FileId Id(uint32_t node, uint64_t counter)
{
    return FileId(Version(NodeId(node), counter));
}

TEST(LastFileIdV3Test, TheHighestCounterOfTheNodeAmongItsBackwardPathRecords)
{
    VersionedTest::TestStore store(VersionedTest::Params(NodeId(1)));
    const Tuple value = PathKvHelper::MakeBwdValue(Id(1, 1), MemRange("iv", 2), MemRange("name", 4), MemRange(), {});
    std::vector<std::pair<Tuple, std::optional<Tuple>>> writes;
    for (const FileId& id : {Id(7, 3), Id(7, 1ull << 40), Id(7, 10), Id(8, 50), Id(6, 99)})
        writes.emplace_back(PathKvHelper::MakeBwdKey(id), value);
    // A forward record under a directory of node 7 is no backward one, whatever its value names.
    writes.emplace_back(PathKvHelper::MakeFwdKey(Id(7, 2), MemRange("h", 1)), Tuple::Make(Id(7, 999)));
    store.Commit(writes);

    auto lastKey = [&](uint8_t space, const TupleRange& range)
    { return store.Call(&V3::KeyStoreControl::GetLastKey, space, range); };
    const struct
    {
        uint32_t node;
        std::optional<FileId> last;
    } rows[] = {{7, Id(7, 1ull << 40)}, {8, Id(8, 50)}, {6, Id(6, 99)}, {9, std::nullopt}, {5, std::nullopt}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE("node " + std::to_string(row.node));
        EXPECT_EQ(FindLastFileIdV3(NodeId(row.node), lastKey), row.last);
    }
}

TEST(LastFileIdV3Test, AFailingReadReachesTheCaller)
{
    auto failing = [](uint8_t, const TupleRange&) -> std::pair<MutableBuffer, MutableBuffer>
    { throw NotImplementedException("This operation is not implemented."); };
    EXPECT_THROW(FindLastFileIdV3(NodeId(7), failing), NotImplementedException);
}
} // namespace
