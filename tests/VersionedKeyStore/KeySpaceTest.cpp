// The record layout in bytes, written out by hand, and the rules that the fetch and the black list apply
// to it.

#include <gtest/gtest.h>

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Buffers/MutableBuffer.h"
#include "KeyStore/V3/VersionedKeyStore/BlackListPrefixProvider.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedWriteBatch.h"

using namespace V3;

namespace
{
std::string Hex(const ConstTuple& tuple)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < tuple.Size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(tuple.Data()[i]);
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

const TupleElementAnyType ANY{};
const TupleElementAnySuffixType ANY_SUFFIX{};
const TupleElementEmptyType EMPTY{};
} // namespace

TEST(VersionedKeyLayout, GoldenBytes)
{
    const Tuple inner = Tuple::Make(uint8_t{1});
    const Version version(7, 10);
    const Version creation(7, 3);
    const std::string innerHex = "07 02 00 02 01";
    const std::string versionHex = "05 0A 00 00 00 00 00 00 00 07 00 00 00";
    const std::string creationHex = "05 03 00 00 00 00 00 00 00 07 00 00 00";

    const Tuple live = KeySpaceState::Create(KeySpaceId::Live, inner, version, creation);
    const Tuple deleted = KeySpaceState::Create(KeySpaceId::Deleted, inner, version, creation);
    EXPECT_EQ(Hex(live), "02 01 " + innerHex + " " + versionHex + " " + creationHex);
    EXPECT_EQ(Hex(deleted), "02 02 " + innerHex + " " + versionHex + " " + creationHex);
    EXPECT_EQ(Hex(KeySpace::ToVersionKey(live)), Hex(KeySpace::ToVersionKey(deleted)));

    const Tuple index = KeySpaceVersion::Create(inner, version, creation);
    EXPECT_EQ(Hex(index), "02 FF " + versionHex + " " + innerHex + " " + creationHex);
    EXPECT_EQ(index.ElementCount(), 4u);
    const Tuple snapshotIndex = KeySpaceVersion::Create(inner, version, creation, 0);
    EXPECT_EQ(Hex(snapshotIndex), Hex(index) + " 03 00 00 00 00");
    EXPECT_EQ(snapshotIndex.ElementCount(), 5u);

    MutableBuffer syncTime;
    VersionVector{Version(7, 10)}.Serialize(&syncTime, 0);
    EXPECT_EQ(Hex(ConstTuple(syncTime.ToMemRange())), "01 00 00 00 00 00 00 00 0A 00 00 00 00 00 00 00 07 00 00 00");
    MutableBuffer empty;
    VersionVector().Serialize(&empty, 0);
    EXPECT_EQ(Hex(ConstTuple(empty.ToMemRange())), "00 00 00 00 00 00 00 00");

    EXPECT_EQ(Hex(KeySpaceMeta::GetSyncTimeKey()), "02 00 02 01");
    EXPECT_EQ(Hex(KeySpaceMeta::GetFullSyncLimitKey(7)), "02 00 02 04 03 07 00 00 00");
    EXPECT_EQ(Hex(KeySpaceMeta::GetAtomicCounterKey("ab")), "02 00 02 06 08 02 00 61 62");
}

TEST(VersionedKeyLayout, ConversionsAndOrder)
{
    const Tuple inner = Tuple::Make(std::string("k"), uint32_t{5});
    const Version version(3, 9);
    const Version creation(2, 1);
    const Tuple index = KeySpaceVersion::Create(inner, version, creation);

    // State and snapshot keys round trip through the index key; only the snapshot keeps its id.
    const Tuple state = KeySpaceVersion::ToStateKey(index, KeySpaceId::Deleted);
    EXPECT_TRUE(state.BytesEqual(KeySpaceState::Create(KeySpaceId::Deleted, inner, version, creation)));
    EXPECT_TRUE(KeySpace::ToVersionKey(state).BytesEqual(index));
    const Tuple snapshot = KeySpaceVersion::ToSnapshotKey(4, index, KeySpaceId::Live);
    EXPECT_EQ(snapshot.Get(5).GetScalar(), KeySpaceId::Live);
    EXPECT_TRUE(KeySpace::ToVersionKey(snapshot).BytesEqual(KeySpaceVersion::Create(inner, version, creation, 4)));
    EXPECT_TRUE(KeySpaceVersion::ToRecordKey(KeySpace::ToVersionKey(snapshot), KeySpaceId::Live).BytesEqual(snapshot));

    struct Case
    {
        Tuple key;
        Version version;
    };
    const Case versions[] = {
        {state, version}, {snapshot, version}, {index, version}, {KeySpaceMeta::GetSyncTimeKey(), Version::Zero}};
    for (const Case& c : versions)
        EXPECT_EQ(KeySpace::GetRecordVersion(c.key), c.version) << c.key;

    // Node before counter, then the inner key; creation time and snapshot id do not count.
    const Tuple a = KeySpaceVersion::Create(inner, Version(2, 5), creation);
    const Tuple b = KeySpaceVersion::Create(inner, Version(10, 1), creation);
    EXPECT_TRUE(KeySpaceVersion::LessThan(a, b));
    EXPECT_FALSE(KeySpaceVersion::LessThan(b, a));
    EXPECT_LT(a.Compare(b), 0) << "the stored order is the node-major order too";
    const Tuple c = KeySpaceVersion::Create(inner, Version(2, 5), Version(9, 9), 7);
    EXPECT_FALSE(KeySpaceVersion::LessThan(a, c));
    EXPECT_FALSE(KeySpaceVersion::LessThan(c, a));
    const Tuple d = KeySpaceVersion::Create(Tuple::Make(std::string("l")), Version(2, 5), creation);
    EXPECT_TRUE(KeySpaceVersion::LessThan(a, d));

    EXPECT_EQ(KeySpaceMeta::GetAtomicCounterName(KeySpaceMeta::GetAtomicCounterKey("")), "");
    EXPECT_THROW(KeySpaceMeta::GetAtomicCounterName(Tuple::Make(uint8_t{0}, uint8_t{6})), AssertionFailedException);
}

TEST(VersionedKeyLayout, OversizedInnerKeyIsRefused)
{
    const Tuple inner = Tuple::Make<Tuple::Adaptive>(std::string(70000, 'x'));
    EXPECT_THROW(KeySpaceState::Create(KeySpaceId::Live, inner, Version(1, 1), Version(1, 1)),
                 InvalidArgumentException);
    EXPECT_THROW(KeySpaceVersion::Create(inner, Version(1, 1), Version(1, 1)), InvalidArgumentException);
}

TEST(BlackListPrefixes, Selection)
{
    const Tuple local1 = Tuple::Make(uint8_t{1}, Tuple::Make(uint8_t{133}, ANY, ANY));
    const Tuple local2 = Tuple::Make(uint8_t{2}, Tuple::Make(uint8_t{133}, ANY, ANY));
    const Tuple base = Tuple::Make(uint8_t{1}, Tuple::Make(uint8_t{7}));
    const Tuple further = Tuple::Make(uint8_t{1}, Tuple::Make(uint8_t{8}));
    const BlackListPrefixProvider provider({local1, local2}, {base}, {further});

    auto texts = [](const std::vector<Tuple>& prefixes)
    {
        std::vector<std::string> out;
        for (const Tuple& p : prefixes)
            out.push_back(p.ToPrettyString());
        return out;
    };
    struct Case
    {
        std::vector<Tuple> wanted;
        bool flag;
        std::vector<Tuple> expected;
    };
    const Case cases[] = {
        {{}, false, {base, local1, local2}},
        {{Tuple::Make(uint8_t{1})}, false, {base, local2}},
        {{local1}, false, {base, local2}},
        {{Tuple::Make(uint8_t{2})}, true, {further, base, local1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(provider.GetPrefixesForFetchUpdates(FetchUpdatesOptions{c.wanted, c.flag})), texts(c.expected));
    EXPECT_EQ(texts(provider.GetPrefixesForFetchRanges(FetchRangesOptions{true})), texts({further, base}));
    EXPECT_EQ(texts(provider.GetPrefixesForFetchRanges(FetchRangesOptions{false})), texts({base}));
    EXPECT_TRUE(BlackListPrefixProvider().GetPrefixesForFetchUpdates({}).empty());

    const Tuple record = Tuple::Make(uint8_t{1}, Tuple::Make(uint8_t{133}, uint32_t{2}, uint32_t{3}), Version(1, 1));
    EXPECT_TRUE(BlackListPrefixProvider::IsBlackListed(record, {local1}));
    EXPECT_FALSE(BlackListPrefixProvider::IsBlackListed(record, {local2}));
    EXPECT_FALSE(BlackListPrefixProvider::IsBlackListed(Tuple::Make(uint8_t{1}), {local1})) << "shorter than it";
    EXPECT_FALSE(BlackListPrefixProvider::IsBlackListed(
        Tuple::Make(uint8_t{1}, Tuple::Make(uint8_t{133}, uint32_t{2}, uint32_t{3}, uint32_t{4})), {local1}))
        << "the inner pattern matches whole inner keys only";
}

TEST(PartialValues, Merge)
{
    const Tuple p = Tuple::Make(uint32_t{1}, uint32_t{2}, uint32_t{3});
    struct Case
    {
        Tuple previous;
        Tuple update;
        Tuple expected;
    };
    const Case cases[] = {
        {p, Tuple::Make(ANY, uint32_t{7}), Tuple::Make(uint32_t{1}, uint32_t{7})},
        {p, Tuple::Make(ANY, uint32_t{7}, ANY_SUFFIX), Tuple::Make(uint32_t{1}, uint32_t{7}, uint32_t{3})},
        {Tuple::Make(uint32_t{1}), Tuple::Make(ANY, ANY, ANY), Tuple::Make(uint32_t{1}, EMPTY, EMPTY)},
        {Tuple(), Tuple::Make(uint32_t{4}), Tuple::Make(uint32_t{4})},
        {p, Tuple(), Tuple()},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VersionedWriteBatch::MergePartialValue(c.previous, c.update).BytesEqual(c.expected))
            << c.previous << " + " << c.update << " = " << VersionedWriteBatch::MergePartialValue(c.previous, c.update);
}
