// Stored keys, values, ranges and update sets: golden bytes, parsing, order, text forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Tuple/TupleElementType.h"
#include "MetaStore/Common/BoxedKeyValue.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/StageKeyRangeData.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/Common/StageStoreTime.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
BoxedKey App(const std::string& text)
{
    return BoxedKey::FromUnboxed(KeyPartition::App, T(text));
}

std::string Text(const BoxedValue& value)
{
    return value.ToPrettyString();
}

TEST(BoxedKeyTest, GoldenBytesAndViews)
{
    const BoxedKey key = BoxedKey::FromUnboxed(KeyPartition::App, Tuple::Make(std::string("a"), uint32_t(5)));
    EXPECT_EQ(Hex(key.Boxed()), "02 01 01 01 00 61 00 03 05 00 00 00");
    EXPECT_EQ(key.GetKeySpace(), 1);
    EXPECT_EQ(key.Unboxed().ToPrettyString(), "(\"a\", 5)");
    EXPECT_EQ(key.ToPrettyString(), "[App|1](\"a\", 5)");

    const BoxedKey bare = BoxedKey::FromUnboxed(KeyPartition::App, ConstTuple());
    EXPECT_EQ(Hex(bare.Boxed()), "02 01");
    EXPECT_TRUE(bare.IsEmpty());
    EXPECT_EQ(BoxedKey(bare).GetKeySpace(), 1);
}

// Only (p) and (p, __empty__) have an empty application key: a key led by the empty marker keeps its
// elements, so such keys stay apart from each other and from the bare key.
TEST(BoxedKeyTest, EmptyMarkerLeadingMoreElementsKeepsThem)
{
    const BoxedKey bare = BoxedKey::FromBoxed(Tuple::Make(uint8_t(1)));
    const BoxedKey marker = BoxedKey::FromBoxed(Tuple::Make(uint8_t(1), TupleElementEmpty));
    const BoxedKey led = BoxedKey::FromBoxed(Tuple::Make(uint8_t(1), TupleElementEmpty, std::string("x")));
    const BoxedKey ledOther = BoxedKey::FromBoxed(Tuple::Make(uint8_t(1), TupleElementEmpty, std::string("y")));
    EXPECT_TRUE(bare.IsEmpty());
    EXPECT_TRUE(marker.IsEmpty());
    EXPECT_FALSE(led.IsEmpty());
    EXPECT_EQ(led.Unboxed().ToPrettyString(), "(__empty__, \"x\")");
    EXPECT_NE(led, ledOther);
    EXPECT_NE(led, bare);

    MetaStoreUpdates set;
    set.AddPut(BoxedKey(led), BoxedValue());
    set.AddPut(BoxedKey(ledOther), BoxedValue());
    EXPECT_EQ(set.GetCount(), 2u);
}

TEST(BoxedKeyTest, BadKeysThrowOnAccessAndPrintAsBad)
{
    const BoxedKey bad = BoxedKey::FromBoxed(T("not a partition"));
    EXPECT_TRUE(bad.IsBadValue());
    EXPECT_EQ(ThrownMessage([&] { bad.Boxed(); }), "Invalid tuple structure!");
    EXPECT_EQ(ThrownMessage([&] { bad.GetKeySpace(); }), "Invalid tuple structure!");
    EXPECT_EQ(bad.ToPrettyString(), "(__bad_value__)");
    EXPECT_EQ(bad, BoxedKey::FromBoxed(ConstTuple()));
    EXPECT_NE(bad, App("a"));
    EXPECT_TRUE(BoxedKey(bad).IsBadValue());
}

TEST(BoxedKeyTest, OrderIsPartitionThenCaseSensitiveKey)
{
    EXPECT_LT(App("z"), BoxedKey::FromUnboxed(2, T("a")));
    EXPECT_NE(App("A"), App("a"));
    EXPECT_LT(App("A"), App("a"));
    EXPECT_STREQ(KeyPartition::ToString(0), "__empty__");
    EXPECT_STREQ(KeyPartition::ToString(7), "Unknown");
    EXPECT_STREQ(KeyPartition::ToString(255), "Unknown");
    EXPECT_STREQ(KeyPartition::ToString(101), "Checksum");
}

// Element 0 nests the application value adaptively: tag 15 below 256 bytes, 7 below 65536, else 16.
TEST(BoxedValueTest, AdaptiveNestingByValueSize)
{
    struct Case
    {
        size_t text;
        const char* tag;
    };
    for (const Case& c : {Case{10, "0F"}, Case{300, "07"}, Case{70000, "10"}})
    {
        const Tuple app = Tuple::Make<Tuple::Adaptive>(std::string(c.text, 'v'));
        const BoxedValue value = BoxedValue::FromUnboxed(app, nullptr);
        EXPECT_EQ(Hex(value.Boxed()).substr(0, 2), c.tag) << c.text;
        EXPECT_TRUE(value.Unboxed().BytesEqual(app)) << c.text;
        EXPECT_TRUE(ConstBoxedValue::FromBoxed(value.Boxed()).Unboxed().BytesEqual(app)) << c.text;
    }
}

TEST(BoxedValueTest, BookkeepingElementsAndTexts)
{
    BoxedValue value = BoxedValue::FromUnboxed(Tuple::Make(uint8_t(9)), nullptr);
    EXPECT_EQ(Hex(value.Boxed()), "0F 02 02 09");
    value.SetKeyState(1);
    EXPECT_EQ(Hex(value.Boxed()), "0F 02 02 09 0C 0C 02 01");
    EXPECT_EQ(value.BoxingDataToString(), "sTime=__not_set__, mTime=__not_set__, DELETED");
    value.SetModTime(Version(7, 3));
    EXPECT_EQ(value.GetModTime(), Version(7, 3));
    EXPECT_EQ(value.GetKeyState(), 1);
    EXPECT_EQ(Text(value), "((9), sTime=__not_set__, mTime=7:3, DELETED)");
    value.ResetModTime();
    EXPECT_EQ(value.GetModTime(), std::nullopt);
    EXPECT_EQ(value.GetKeyState(), 1);

    BoxedValue onlySync = BoxedValue::FromUnboxed(ConstTuple(), nullptr);
    onlySync.SetSyncTime(Version(1, 2));
    EXPECT_EQ(onlySync.GetKeyState(), std::nullopt);
    EXPECT_EQ(onlySync.BoxingDataToString(), "sTime=1:2, mTime=__not_set__, __not_set__");
    BoxedValue shortOne = BoxedValue::FromUnboxed(ConstTuple(), nullptr);
    shortOne.ResetModTime();
    EXPECT_EQ(Hex(shortOne.Boxed()), "0F 00");

    // An old value with only a key state gives (value, empty, empty, state).
    BoxedValue stateOnly = BoxedValue::FromUnboxed(ConstTuple(), nullptr);
    stateOnly.SetKeyState(0);
    const BoxedValue built = BoxedValue::FromUnboxed(Tuple::Make(uint8_t(1)), &stateOnly);
    EXPECT_EQ(Hex(built.Boxed()), "0F 02 02 01 0C 0C 02 00");

    // A delete's value without bytes still parses after bookkeeping is set.
    BoxedValue fromKeyAlone;
    EXPECT_TRUE(fromKeyAlone.IsEmpty());
    fromKeyAlone.SetKeyState(1);
    EXPECT_FALSE(ConstBoxedValue::FromBoxed(fromKeyAlone.Boxed()).IsBadValue());
}

TEST(BoxedValueTest, EmptyFlagOnlyOnBuiltValuesAndEqualityIncludesTimes)
{
    const BoxedValue empty = BoxedValue::FromUnboxed(ConstTuple(), nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(Hex(empty.Boxed()), "0F 00");
    const ConstBoxedValue parsed = ConstBoxedValue::FromBoxed(empty.Boxed());
    EXPECT_FALSE(parsed.IsEmpty());
    EXPECT_TRUE(parsed.Unboxed().IsEmpty());

    BoxedValue a = BoxedValue::FromUnboxed(T("x"), nullptr);
    BoxedValue b = a;
    a.SetModTime(Version(1, 1));
    b.SetModTime(Version(1, 2));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(ConstBoxedValue::FromBoxed(T("bad")) == ConstBoxedValue::FromBoxed(ConstTuple()));
    EXPECT_EQ(ThrownMessage([&] { ConstBoxedValue::FromBoxed(T("bad")).GetModTime(); }), "Invalid tuple structure!");
}

TEST(BoxedRangeTest, EntireRangesAndTexts)
{
    const BoxedRange cache = BoxedRange::MakeEntireRange(81);
    EXPECT_TRUE(cache.Contains(BoxedKey::FromUnboxed(81, T("k"))));
    EXPECT_FALSE(cache.Contains(BoxedKey::FromUnboxed(81, ConstTuple())));
    EXPECT_FALSE(cache.Contains(BoxedKey::FromUnboxed(80, T("k"))));
    EXPECT_FALSE(cache.Contains(BoxedKey::FromUnboxed(82, T("k"))));

    const BoxedRange five = BoxedRange::MakeEntireRange(BoxedKey::FromUnboxed(1, Tuple::Make(uint32_t(5))));
    EXPECT_TRUE(five.Contains(BoxedKey::FromUnboxed(1, Tuple::Make(uint32_t(5), uint32_t(1)))));
    EXPECT_FALSE(five.Contains(BoxedKey::FromUnboxed(1, Tuple::Make(uint32_t(5)))));
    EXPECT_FALSE(five.Contains(BoxedKey::FromUnboxed(1, Tuple::Make(uint32_t(6)))));

    const BoxedRange one = BoxedRange::MakeSingleton(App("k"));
    EXPECT_TRUE(one.IsSingleton());
    EXPECT_EQ(one.ToString(), "{[App|1](\"k\"), [App|1](\"k\")}");
    EXPECT_FALSE(bool(BoxedRange()));
    EXPECT_FALSE(bool(BoxedRange(BoxedKey::FromUnboxed(1, ConstTuple()), App("a"))));

    const BoxedRange hash = BoxedRange::MakeEntireDataRange<KeyPartitionHash>();
    EXPECT_EQ(hash.ToString(), "{[__empty__|0](__min__), [Unknown|100](__max__)}");
}

TEST(StageKeyRangeDataTest, RemoteUpdatesStartAtTheIteratorPosition)
{
    std::vector<BoxedKeyValue> entries;
    for (const char* k : {"a", "b", "c", "d", "e"})
        entries.push_back(BoxedKeyValue::FromUnboxed(1, T(k), T("v"), nullptr));
    size_t next = 0;
    auto data = std::make_unique<StagePersistentIterator>(
        [&] { return next < entries.size() ? entries[next++] : BoxedKeyValue(); }, nullptr);
    data->MoveNext();
    data->MoveNext();
    StageKeyRangeData range(BoxedRange::MakeAppRange(T("a"), T("z")), std::move(data), Tuple());
    EXPECT_FALSE(range.HasMore());
    range.SetDataRange(BoxedRange::MakeAppRange(T("a"), T("m")));
    EXPECT_TRUE(range.HasMore());
    range.SetDataRange(BoxedRange::MakeAppRange(T("b"), T("z")));
    EXPECT_FALSE(range.HasMore());

    const MetaStoreUpdates updates = StageKeyRangeDataUtils::MakeRemoteRangeDataUpdates(range);
    EXPECT_EQ(updates.GetOrigin(), MetaStoreUpdates::RemoteData);
    ASSERT_TRUE(updates.GetRange());
    EXPECT_EQ(*updates.GetRange(), BoxedRange::MakeAppRange(T("b"), T("z")));
    std::vector<std::string> keys;
    for (const MetaStoreUpdate& update : updates)
        keys.push_back(update.key.ToPrettyString() + (update.IsPut() && !update.oldValue ? " put" : " ?"));
    EXPECT_THAT(keys, ElementsAre("[App|1](\"c\") put", "[App|1](\"d\") put", "[App|1](\"e\") put"));

    std::ostringstream texts;
    texts << StageStoreTime{Version(1, 2), Version(3, 4)} << " " << FetchType(7) << " " << FetchType(0);
    EXPECT_EQ(texts.str(), "StoreTime(start=1:2, current=3:4) PrefetchRequest ClientRequest");
}

TEST(MetaStoreUpdatesTest, LaterUpdateWinsAndMovesKeepTheTargets)
{
    MetaStoreUpdates set;
    set.AddPut(App("k"), BoxedValue::FromUnboxed(T("1"), nullptr), BoxedValue::FromUnboxed(T("old"), nullptr));
    set.AddDelete(App("k"), BoxedValue::FromUnboxed(T("gone"), nullptr));
    ASSERT_EQ(set.GetCount(), 1u);
    const MetaStoreUpdate& held = *set.begin();
    EXPECT_TRUE(held.IsDelete());
    EXPECT_TRUE(held.value.Boxed().IsEmpty());
    EXPECT_EQ(held.oldValue->Unboxed().ToPrettyString(), "(\"gone\")");

    MetaStoreUpdates target;
    target.AddPut(App("k"), BoxedValue::FromUnboxed(T("mine"), nullptr));
    MetaStoreUpdates other;
    other.AddPut(App("k"), BoxedValue::FromUnboxed(T("theirs"), nullptr));
    other.AddPut(App("m"), BoxedValue::FromUnboxed(T("new"), nullptr));
    target.Combine(&other);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target.Find(App("k"))->value.Unboxed().ToPrettyString(), "(\"mine\")");

    target.RemoveIf([](const MetaStoreUpdate&) { return true; });
    EXPECT_TRUE(target.IsEmpty());

    std::ostringstream texts;
    MetaStoreUpdates internal;
    internal.AddPut(BoxedKey::FromUnboxed(21, T("t")), BoxedValue());
    EXPECT_FALSE(internal.ContainsAppKey());
    texts << MetaStoreUpdates() << MetaStoreUpdates::UpdateOrigin(9) << " " << *internal.begin();
    EXPECT_EQ(texts.str(),
              "{\n}\nConflictResolution put: [VerModTime|21](\"t\") -> ((), sTime=__not_set__, mTime=__not_set__, "
              "__not_set__) / <missing>");
}
} // namespace
