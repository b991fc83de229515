// Path records of format V3 volmarks: hand-written bytes, the rules of the shared-to list, refusals with the
// operations' details, the key tests, ranges and the conflict filter, and the debug condition that drops a
// backward record's key.

#include <gtest/gtest.h>

#include <functional>

#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KvTestUtil.h"
#include "Metadata/KvHelpers/V3/PathKvHelper.h"
#include "TestSupport/SetDebugCondition.h"

using namespace KvTest;
using V3::PathKvHelper;

namespace
{
const FileId kFile(Version(NodeId(7), 0x0102));
const std::string hF = "05 0201000000000000 07000000";
const FileId kParent(Version(NodeId(1), 1));
const std::string hP = "05 0100000000000000 01000000";
const std::string kIv(12, '\x01');
const std::string hIv = "08 0c00 010101010101010101010101";
const std::string kHmac(20, '\x02');
const std::string hHmac = "08 1400 0202020202020202020202020202020202020202";

Uuid Filled(uint8_t byte)
{
    Uuid id;
    std::fill(std::begin(id.data), std::end(id.data), byte);
    return id;
}
const std::string hUuidAA = "06 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string hUuidBB = "06 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

Tuple Bwd(const std::string& entryKey, const std::vector<Uuid>& sharedTo)
{
    return PathKvHelper::MakeBwdValue(kParent, R(kIv), R("nm"), R(entryKey), sharedTo);
}

std::vector<Uuid> SharedTo(const ConstTuple& value)
{
    std::vector<Uuid> ids = {Filled(0xee)}; // cleared by the read
    PathKvHelper::BwdGetSharedTo(value, &ids);
    return ids;
}

bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return key.Compare(range.Begin(), true) >= 0 && key.Compare(range.End(), true) <= 0;
}
} // namespace

TEST(V3PathKvTest, RecordsEncodeToTheirHandWrittenBytes)
{
    struct Case
    {
        const char* name;
        Tuple tuple;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"fwd key", PathKvHelper::MakeFwdKey(kParent, R(kHmac)), "02 03 02 01 " + hP + " " + hHmac},
        {"fwd value", PathKvHelper::MakeFwdValue(R(kIv), R("nm"), kFile, FsEntry::Dir),
         hIv + " 08 0200 6e6d " + hF + " 02 02"},
        {"bwd key", PathKvHelper::MakeBwdKey(kFile), "02 03 02 02 " + hF},
        {"bwd value", Bwd("ek", {}), hP + " " + hIv + " 08 0200 6e6d 08 0200 656b"},
        {"bwd value without key", Bwd("", {}), hP + " " + hIv + " 08 0200 6e6d"},
        {"bwd value with shares", Bwd("ek", {Filled(0xaa), Filled(0xbb)}),
         hP + " " + hIv + " 08 0200 6e6d 08 0200 656b 07 2200 " + hUuidAA + " " + hUuidBB},
        {"bwd value with shares, no key", Bwd("", {Filled(0xaa)}),
         hP + " " + hIv + " 08 0200 6e6d 0c 07 1100 " + hUuidAA},
        {"link key", PathKvHelper::MakeLinkKey(kParent, kFile), "02 03 02 03 " + hF},
        {"link value", PathKvHelper::MakeLinkValue(R(kIv), R("lp")), hIv + " 08 0200 6c70"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.tuple), Squeeze(c.hex)) << c.name;
    EXPECT_EQ(Hex(PathKvHelper::MakeLinkKey(OptionalParentId(), kFile)),
              Hex(PathKvHelper::MakeLinkKey(kParent, kFile)));
}

TEST(V3PathKvTest, SharedToListKeepsItsPlace)
{
    const std::vector<Uuid> two = {Filled(0xaa), Filled(0xbb)};
    EXPECT_EQ(Bwd("ek", {}).ElementCount(), 4u);
    EXPECT_EQ(Bwd("", {}).ElementCount(), 3u);

    // Setting an empty list on a value without one changes nothing.
    const Tuple four = Bwd("ek", {});
    EXPECT_EQ(Hex(PathKvHelper::BwdSetSharedTo(four, {})), Hex(four));

    // Set, then emptied: element 4 stays as an Empty element and reads as an empty list.
    const Tuple shared = PathKvHelper::BwdSetSharedTo(four, two);
    EXPECT_EQ(SharedTo(shared), two);
    const Tuple emptied = PathKvHelper::BwdSetSharedTo(shared, {});
    ASSERT_EQ(emptied.ElementCount(), 5u);
    EXPECT_EQ(emptied.Get(4).GetType(), TupleElementType::Empty);
    EXPECT_TRUE(SharedTo(emptied).empty());

    // A value with an Empty element 3 and a list parses with no entry key.
    FileId parent;
    std::string iv;
    MutableBuffer name, key;
    std::vector<Uuid> ids;
    PathKvHelper::ParseBwdValue(Bwd("", two), &parent, &iv, &name, &key, &ids);
    EXPECT_EQ(parent, kParent);
    EXPECT_EQ(iv, kIv);
    EXPECT_EQ(key.Size(), 0u);
    EXPECT_EQ(ids, two);

    EXPECT_TRUE(SharedTo(Bwd("", {})).empty());

    // A caller's buffer of another size gets exactly the record's bytes.
    MutableBuffer longer(40);
    PathKvHelper::ParseBwdValue(Bwd("ek", {}), nullptr, nullptr, nullptr, &longer, nullptr);
    EXPECT_EQ(std::string(longer.Data(), longer.Size()), "ek");
}

TEST(V3PathKvTest, SimulatedMissingKeyDropsTheKeyAndTheList)
{
    const Tuple value = Bwd("ek", {Filled(0xaa)});
    {
        SetDebugCondition condition(DebugConditionNames::SimulateMissingCryptoKey);
        const Tuple dropped = PathKvHelper::BwdSetSharedTo(value, {Filled(0xbb)});
        EXPECT_EQ(Hex(dropped), Squeeze(hP + " " + hIv + " 08 0200 6e6d"));
    }
    EXPECT_EQ(PathKvHelper::BwdSetSharedTo(value, {Filled(0xbb)}).ElementCount(), 5u);
}

TEST(V3PathKvTest, MalformedRecordsAreRefusedWithTheOperationsDetails)
{
    const Tuple fwdKey = PathKvHelper::MakeFwdKey(kParent, R(kHmac));
    const Tuple fwdValue = PathKvHelper::MakeFwdValue(R(kIv), R("nm"), kFile, FsEntry::File);
    const auto fwdKeyOf = [](auto... elements) { return Tuple::Make(uint8_t(3), uint8_t(1), elements...); };
    const Tuple two = Tuple::Make(kParent, R(kIv));
    MutableBuffer out;
    FileId id;
    std::vector<Uuid> ids;
    struct Case
    {
        const char* name;
        std::function<void()> parse;
        std::vector<std::string> details;
    };
    const std::vector<Case> cases = {
        {"fwd key of 3",
         [&] { PathKvHelper::ParseFwdKey(fwdKeyOf(kParent), &id, &out); },
         {"ParseFwdKey (encrypted)", "key.ElementCount() != 4"}},
        {"fwd key of 5",
         [&] { PathKvHelper::ParseFwdKey(fwdKeyOf(kParent, R(kHmac), uint8_t(0)), &id, &out); },
         {"ParseFwdKey (encrypted)", "key.ElementCount() != 4"}},
        {"fwd key with a string HMAC",
         [&] { PathKvHelper::ParseFwdKey(fwdKeyOf(kParent, kHmac), &id, &out); },
         {"ParseFwdKey (encrypted)", "element 3 is not a byte range (tag 1)"}},
        {"bwd key as fwd key",
         [&] { PathKvHelper::ParseFwdKey(Tuple::Make(uint8_t(3), uint8_t(2), kParent, R(kHmac)), &id, &out); },
         {"ParseFwdKey (encrypted)", "key[1] != 1"}},
        {"fwd value of 3",
         [&] { PathKvHelper::ParseFwdValue(Tuple::Make(R(kIv), R("n"), kFile), nullptr, &out, &id, nullptr); },
         {"ParseFwdValueEncrypted", "value.ElementCount() != 4"}},
        {"fwd value of 3, child only",
         [&] { PathKvHelper::ParseFwdValueEncrypted(Tuple::Make(R(kIv), R("n"), kFile), &id); },
         {"ParseFwdValueEncrypted", "value.ElementCount() != 4"}},
        {"fwd value with a short IV",
         [&] {
             PathKvHelper::ParseFwdValue(Tuple::Make(R("short"), R("n"), kFile, uint8_t(1)), nullptr, &out, &id,
                                         nullptr);
         },
         {"ParseFwdValueEncrypted", "element 0 size 5 != 12"}},
        {"bwd value of 2",
         [&] { PathKvHelper::ParseBwdValue(two, &id, nullptr, &out, &out, &ids); },
         {"ParseBwdValue (encrypted)", "value.ElementCount() < 3"}},
        {"bwd value of 6",
         [&]
         {
             Tuple six = Bwd("ek", {Filled(1)});
             six.Put(uint8_t(0));
             PathKvHelper::ParseBwdValue(six, &id, nullptr, &out, &out, &ids);
         },
         {"ParseBwdValue (encrypted)", "value.ElementCount() > 5"}},
        {"bwd shares not UUIDs",
         [&]
         {
             Tuple value = Bwd("ek", {});
             value.Set(4, Tuple::Make(uint8_t(1)));
             PathKvHelper::ParseBwdValue(value, &id, nullptr, &out, &out, &ids);
         },
         {"ParseBwdValue (encrypted)", "element 0 is not a UUID (tag 2)"}},
        {"set shares on 3",
         [&] { PathKvHelper::BwdSetSharedTo(Bwd("", {}), {Filled(1)}); },
         {"BwdSetSharedTo (encrypted)", "value.ElementCount() < 4"}},
        {"get shares of 2",
         [&] { PathKvHelper::BwdGetSharedTo(two, &ids); },
         {"BwdGetSharedTo (encrypted)", "value.ElementCount() < 3"}},
        {"link value of 3",
         [&] { PathKvHelper::ParseLinkValue(Tuple::Make(R(kIv), R("t"), R("x")), nullptr, &out); },
         {"ParseLinkValue (encrypted)", "value.ElementCount() != 2"}},
        {"bwd key of 4",
         [&] { PathKvHelper::ParseBwdKey(Tuple::Make(uint8_t(3), uint8_t(2), kFile, kFile), &id); },
         {"ParseBwdKey", "key.ElementCount() != 3"}},
        {"link key of 2",
         [&] { PathKvHelper::ParseLinkKey(Tuple::Make(uint8_t(3), uint8_t(3)), nullptr, &id); },
         {"ParseLinkKey", "key.ElementCount() != 3"}},
        {"sub-space of a one-element key",
         [&] { PathKvHelper::GetSubSpace(Tuple::Make(uint8_t(3))); },
         {"V3::PathKvHelper::GetSubSpace", "key[1] is not a u8"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseErrorDetails(c.parse), c.details) << c.name;

    // A refused parse writes no output.
    FileId untouched = kParent;
    EXPECT_ANY_THROW(PathKvHelper::ParseFwdValue(Tuple::Make(R(kIv), R("n"), kFile, std::string("x")), nullptr, &out,
                                                 &untouched, nullptr));
    EXPECT_EQ(untouched, kParent);
    EXPECT_EQ(PathKvHelper::GetParentIdFromFwdKey(fwdKey), kParent);
    FileId child;
    PathKvHelper::ParseFwdValueEncrypted(fwdValue, &child);
    EXPECT_EQ(child, kFile);
}

TEST(V3PathKvTest, KeyTestsRangesAndTheConflictFilter)
{
    const Tuple fwd = PathKvHelper::MakeFwdKey(kParent, R(kHmac));
    const Tuple bwd = PathKvHelper::MakeBwdKey(kFile);
    const Tuple link = PathKvHelper::MakeLinkKey(OptionalParentId(), kFile);
    const Tuple space = Tuple::Make(uint8_t(3));
    const Tuple node = Tuple::Make<Tuple::Adaptive>(uint8_t(2), kFile, uint8_t(20));
    const Tuple text = Tuple::Make(std::string("3"));
    const Tuple uncomparable = Tuple::Make(uint8_t(3), TupleElementAnySuffix);
    const auto filter = PathKvHelper::GetConflictResolutionFilter();
    struct Case
    {
        const char* name;
        const Tuple& key;
        bool path, fwd, bwd, inRange;
    };
    const std::vector<Case> cases = {
        {"fwd", fwd, true, true, false, true},
        {"bwd", bwd, true, false, true, true},
        {"link", link, true, false, false, true},
        // The bare prefix sorts before (3, min): the range, and so the filter, begin after it.
        {"space", space, true, false, false, false},
        {"node", node, false, false, false, false},
        {"text", text, false, false, false, false},
        // The filter answers false for a key it cannot compare.
        {"uncomparable", uncomparable, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PathKvHelper::IsPathKey(c.key), c.path) << c.name;
        EXPECT_EQ(PathKvHelper::IsFwdKey(c.key), c.fwd) << c.name;
        EXPECT_EQ(PathKvHelper::IsBwdKey(c.key), c.bwd) << c.name;
        EXPECT_EQ(filter(c.key), c.inRange) << c.name;
        if (&c.key == &uncomparable)
            continue;
        EXPECT_EQ(InRange(PathKvHelper::GetPathKeyRange(), c.key), c.inRange) << c.name;
        EXPECT_EQ(InRange(PathKvHelper::GetFwdKeyRange(), c.key), c.fwd) << c.name;
        EXPECT_EQ(InRange(PathKvHelper::GetBwdKeyRange(), c.key), c.bwd) << c.name;
    }
    EXPECT_EQ(PathKvHelper::GetSubSpace(link), 3);

    const FileId other(Version(NodeId(1), 2));
    EXPECT_TRUE(InRange(PathKvHelper::GetFwdKeyRange(kParent), fwd));
    EXPECT_FALSE(InRange(PathKvHelper::GetFwdKeyRange(other), fwd));
    EXPECT_FALSE(InRange(PathKvHelper::GetFwdKeyRange(kParent), PathKvHelper::MakeFwdKey(other, R(kHmac))));
    const TupleRange one = PathKvHelper::GetFwdKeyRange(kParent, R(kHmac));
    EXPECT_TRUE(InRange(one, fwd));
    EXPECT_FALSE(InRange(one, PathKvHelper::MakeFwdKey(kParent, R(std::string(20, '\x03')))));
}
