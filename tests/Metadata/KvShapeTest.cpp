// Shapes the node record codecs accept and refuse: malformed records fail with KeyValueParseException and
// the parser's two details, key tests answer false for other shapes, keys sort into their sub-spaces, the
// factory picks the generation per format, and the partial writers merge as the store's partial-value
// stage merges them.

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "DevSupport/DebugPointNames.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "KvTestUtil.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/KvHelpers/AttributeKvHelper.h"
#include "Metadata/KvHelpers/BasePointerKvHelper.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"
#include "Metadata/KvHelpers/MetaKvHelper.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/KvHelpers/V10/FwdKvHelper.h"
#include "Metadata/KvHelpers/V10/MetaKvHelper.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"
#include "Metadata/KvHelpers/V6/MetaKvHelper.h"
#include "Metadata/KvHelpers/V8/MetaKvHelper.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/ThrownMessage.h"

using namespace KvTest;
constexpr auto A = Tuple::Adaptive;

namespace
{
const FileId kFile(Version(NodeId(7), 100));
const FileId kNextFile(Version(NodeId(7), 101));
const LinkId kParent(Version(NodeId(1), 1));
const std::string kHmac(20, 'h');

bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return range.Begin().Compare(key) <= 0 && key.Compare(range.End()) <= 0;
}
} // namespace

TEST(KvShapeTest, MalformedRecordsAreRefusedWithTheParsersDetails)
{
    const FwdKvHelper fwd;
    const V10::FwdKvHelper fwd10;
    const MetaKvHelper meta;
    const AttributeKvHelper attr;
    const V10::AttributeKvHelper attr10;
    const BasePointerKvHelper base;
    const Tuple good =
        fwd.MakeValue(R("n"), LinkId(kFile), kFile, FsEntry::File, R("k"), std::nullopt, R("p"), MemRange(), false);
    Tuple shortHmacKey = Tuple::Make<A>(uint8_t(2), kParent, uint8_t(40), R("1234567"));
    Tuple badBwdKey = Tuple::Make<A>(uint8_t(2), kParent, uint8_t(30), kParent, R("123456789"));
    MutableBuffer out;

    struct Case
    {
        const char* name;
        std::function<void()> parse;
        std::vector<std::string> details;
    };
    const std::vector<Case> cases = {
        {"fwd value of 7 elements",
         [&]
         {
             fwd.ParseValue(ConstTuple(good).SubTuple(0, 7), &out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
         },
         {"FwdKvHelper::ParseValue", "value.ElementCount() != 8"}},
        {"fwd value whose name is a string",
         [&]
         {
             const Tuple v = Tuple::Make<A>(std::string("n"), Tuple::Make<A>(LinkId(kFile), kFile), uint8_t(1), R("k"),
                                            TupleElementEmpty, R("p"), TupleElementEmpty, uint8_t(0));
             fwd.ParseValue(v, &out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         {"FwdKvHelper::ParseValue", "element 0 is not a byte range (tag 1)"}},
        {"V11 parser given a V10 value (bare file id)",
         [&]
         {
             const Tuple v10 = fwd10.MakeValue(R("n"), LinkId(kFile), kFile, FsEntry::File, R("k"), std::nullopt,
                                               R("p"), MemRange(), false);
             fwd.ParseValue(v10, &out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         {"FwdKvHelper::ParseValue", "element 1 is not a sub-tuple (tag 5)"}},
        {"fwd key HMAC of 7 bytes",
         [&] { NodeKvHelper::FwdBase::ParseIv(shortHmacKey); },
         {"NodeKvHelper::FwdBase::ParseIv", "hmac.Size() < 8"}},
        {"bwd key HMAC prefix of 9 bytes",
         [&] { NodeKvHelper::BwdBase::ParseKey(badBwdKey, nullptr, nullptr, &out); },
         {"NodeKvHelper::BwdBase::ParseKey", "element 4 size 9 != 8"}},
        {"attribute key of 4 elements",
         [&]
         {
             FsEntryAttribute a;
             NodeKvHelper::AttrBase::ParseKey(Tuple::Make<A>(uint8_t(2), kFile, uint8_t(10), std::string("x")), &a);
         },
         {"ParseAttributeKeyValue (encrypted)", "key.ElementCount() != 5"}},
        {"V11 attribute of kind 2",
         [&]
         {
             FsEntryAttributeValue v;
             attr.ParseValue(Tuple::Make<A>(uint8_t(2), Tuple::Make<A>(kFile)), &v);
         },
         {"AttributeKvHelper::ParseValue", "Unexpected FsEntryAttributeType: ", "2"}},
        {"V10 attribute IV of 11 bytes",
         [&]
         {
             FsEntryAttributeValue v;
             attr10.ParseValue(attr10.MakeValue(std::string(11, 'i'), R("c")), &v);
         },
         {"ParseAttributeKeyValue (encrypted)", "iv.Size() != 12"}},
        {"V10 attribute of 3 elements",
         [&]
         {
             FsEntryAttributeValue v;
             attr10.ParseValue(Tuple::Make<A>(R("i"), R("c"), R("x")), &v);
         },
         {"ParseAttributeKeyValue (encrypted)", "value.ElementCount() != 2"}},
        {"meta value of 2 elements",
         [&] { meta.ParseMetaValue(Tuple::Make<A>(TupleElementEmpty, TupleElementEmpty)); },
         {"MetaKvHelper::ParseMetaValue", "value.ElementCount() < 3"}},
        {"meta tuple with a u32 size",
         [&]
         {
             meta.ParseMetaValue(
                 Tuple::Make<A>(TupleElementEmpty, TupleElementEmpty,
                                Tuple::Make(uint32_t(1), uint64_t(2), uint64_t(3), Tuple::Make(uint64_t(4)))));
         },
         {"MetaKvHelperCommon::ParseFileMetadataTuple", "element 0 is not a u64 (tag 3)"}},
        {"root pointer of type 4",
         [&]
         {
             NodeKvHelper::MetaBase::ParseRootPointerValue(
                 Tuple::Make<A>(Tuple::Make<A>(Uuid{}, uint8_t(4), Version(), uint8_t(0))));
         },
         {"NodeKvHelper::MetaBase::ParseRootPointerElement", "pointer type > 3"}},
        {"data pointer without its sizes",
         [&]
         {
             NodeKvHelper::MetaBase::ParseRootPointerValue(
                 Tuple::Make<A>(Tuple::Make<A>(Uuid{}, uint8_t(1), Version(), uint8_t(0))));
         },
         {"NodeKvHelper::MetaBase::ParseRootPointerElement", "pointer.ElementCount() != 6"}},
        {"single object base pointer missing its key id",
         [&] { base.ParseValue(Tuple::Make<A>(uint8_t(1), R("u"), R("k"), R("i"), std::string("c"))); },
         {"BasePointerKvHelper::ParseValue", "value.ElementCount() != 6"}},
        {"local metadata index key of 2 elements",
         [&] { NodeKvHelper::MetaBase::MakeLocalMetaKey(Tuple::Make<A>(uint8_t(128), uint32_t(9))); },
         {"NodeKvHelper::MetaBase::MakeLocalMetaKey", "indexKey.ElementCount() != 3"}},
        {"basic value that is a string read as a number",
         [&]
         {
             unsigned long long n;
             BasicTypesKvHelper().ParseValue(BasicTypesKvHelper().CreateValue(std::string("x")), &n);
         },
         {"BasicTypesKvHelper::ParseValue", "element 0 is not a u64 (tag 1)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseErrorDetails(c.parse), c.details) << c.name;
    // An element that claims more bytes than the value holds is refused by the tuple layer.
    EXPECT_THROW(meta.ParseMetaValue(ConstTuple("\x11\x05"
                                                "ab",
                                                4)),
                 KeyValueParseException);
}

TEST(KvShapeTest, RefusedParseLeavesTheOutputsAsTheyWere)
{
    const FwdKvHelper fwd;
    const Tuple good =
        fwd.MakeValue(R("name"), LinkId(kFile), kFile, FsEntry::Dir, R("k"), R("d"), R("p"), MemRange(), true);
    Tuple bad = good;
    bad.SetAdaptive(7, TupleElement(uint32_t(1))); // shared flag of the wrong kind, after every key
    MutableBuffer name("old", 3);
    std::optional<MutableBuffer> dir;
    FileId file;
    EXPECT_NE(ParseErrorDetails(
                  [&]
                  { fwd.ParseValue(bad, &name, nullptr, &file, nullptr, nullptr, &dir, nullptr, nullptr, nullptr); })
                  .size(),
              0u);
    EXPECT_EQ(std::string(name.Data(), name.Size()), "old");
    EXPECT_FALSE(dir.has_value());
    EXPECT_TRUE(file.IsNil());
}

TEST(KvShapeTest, KeyTestsAnswerFalseForOtherShapes)
{
    const Tuple meta = NodeKvHelper::MetaBase::MakeGlobalMetaKey(kFile);
    const Tuple local = NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(7), kFile);
    const Tuple fwdKey = NodeKvHelper::FwdBase::MakeKey(kParent, R(kHmac));
    const Tuple fwdPrefix = NodeKvHelper::FwdBase::MakeKey(kParent);
    const Tuple attrKey = NodeKvHelper::AttrBase::MakeKey(FsEntryAttribute{kFile, "a", 1});
    const Tuple stats = Tuple::Make<A>(uint8_t(4), uint8_t(2), uint32_t(1));
    const Tuple twoElements = Tuple::Make<A>(uint8_t(2), kFile);
    const Tuple stringSubSpace = Tuple::Make<A>(uint8_t(2), kFile, std::string("x"));
    const Tuple malformed(ConstTuple("\x02\x02\x11\x09"
                                     "ab",
                                     6));
    const BasePointerKvHelper base;
    const FwdKvHelper fwd;
    const KeyValue bwd =
        fwd.ToBwdKeyValue(ConstKeyValue{fwdKey, fwd.MakeValue(R("n"), LinkId(kFile), kFile, FsEntry::File, R("k"),
                                                              std::nullopt, R("p"), MemRange(), false)});

    struct Case
    {
        const char* name;
        const Tuple* key;
        bool attr, metaKey, global, localKey, bwdKey, fwdTest, basePointer;
    };
    const std::vector<Case> cases = {
        {"global meta", &meta, false, true, true, false, false, false, false},
        {"local meta", &local, false, true, false, true, false, false, false},
        {"fwd key", &fwdKey, false, false, false, false, false, true, false},
        {"fwd prefix", &fwdPrefix, false, false, false, false, false, true, false},
        {"bwd key", &bwd.key, false, false, false, false, true, false, false},
        {"attribute", &attrKey, true, false, false, false, false, false, false},
        {"stats", &stats, false, false, false, false, false, false, false},
        {"two elements", &twoElements, false, false, false, false, false, false, false},
        {"string sub-space", &stringSubSpace, false, false, false, false, false, false, false},
        {"malformed", &malformed, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NodeKvHelper::AttrBase::CheckKey(*c.key), c.attr) << c.name;
        EXPECT_EQ(NodeKvHelper::MetaBase::CheckKey(*c.key), c.metaKey) << c.name;
        EXPECT_EQ(NodeKvHelper::MetaBase::CheckGlobalKey(*c.key), c.global) << c.name;
        EXPECT_EQ(NodeKvHelper::MetaBase::CheckLocalKey(*c.key), c.localKey) << c.name;
        EXPECT_EQ(NodeKvHelper::BwdBase::CheckKey(*c.key), c.bwdKey) << c.name;
        EXPECT_EQ(NodeKvHelper::FwdBase::CheckKey(*c.key), c.fwdTest) << c.name;
        EXPECT_EQ(base.CheckKey(*c.key), c.basePointer) << c.name;
    }
    EXPECT_EQ(NodeKvHelper::MetaBase::ParseClientId(local), 7u);
    EXPECT_EQ(NodeKvHelper::MetaBase::ParseClientId(meta), 0u);
}

TEST(KvShapeTest, SubSpacesOfOneFileSortInOrderAndApartFromTheNextFile)
{
    const std::unique_ptr<NodeKvHelper> node = NodeKvHelper::CreateHelper(VolmarkV11);
    const Tuple attrMax = NodeKvHelper::AttrBase::MakeKey(FsEntryAttribute{kFile, "\xff\xff", 0xFFFFFFFF});
    const Tuple basePointer = node->BasePointer().MakeKey(kFile);
    const Tuple global = NodeKvHelper::MetaBase::MakeGlobalMetaKey(kFile);
    const Tuple local = NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(0xFFFFFFFF), kFile);
    const Tuple ref = MetaRefKvHelper::MakeKey(LinkId(Version(NodeId(0xFFFFFFFE), ~0ULL >> 1)), kFile);
    const std::vector<const Tuple*> ordered = {&attrMax, &basePointer, &global, &local, &ref};
    for (size_t i = 1; i < ordered.size(); ++i)
        EXPECT_LT(ordered[i - 1]->Compare(*ordered[i]), 0) << i;

    const TupleRange metaRange = node->Range().MetaKeyRange(kFile);
    for (const Tuple* key : ordered)
        EXPECT_TRUE(InRange(metaRange, *key)) << key->ToPrettyString();
    const Tuple nextAttr = NodeKvHelper::AttrBase::MakeKey(FsEntryAttribute{kNextFile, "", 0});
    const Tuple nextMeta = NodeKvHelper::MetaBase::MakeGlobalMetaKey(kNextFile);
    EXPECT_FALSE(InRange(metaRange, nextAttr));
    EXPECT_FALSE(InRange(metaRange, nextMeta));
    EXPECT_FALSE(InRange(metaRange, NodeKvHelper::FwdBase::MakeKey(LinkId(kFile), R(kHmac))));

    const TupleRange layout = node->Range().MakeLayoutKeyRange(kFile);
    EXPECT_TRUE(InRange(layout, basePointer));
    EXPECT_TRUE(InRange(layout, global));
    EXPECT_FALSE(InRange(layout, local));

    const std::unique_ptr<NodeKvHelper> v10 = NodeKvHelper::CreateHelper(VolmarkV10);
    const TupleRange metaRange10 = v10->Range().MetaKeyRange(kFile);
    EXPECT_TRUE(InRange(metaRange10, local));
    EXPECT_FALSE(InRange(metaRange10, ref));
    EXPECT_EQ(v10->Range().MakeLayoutKeyRange(kFile), TupleRange::MakeSingleton(global));

    const TupleRange index9 = NodeKvHelper::MetaBase::MakeLocalMetaIndexRange(NodeId(9));
    auto indexKey = [](uint32_t node)
    {
        return NodeKvHelper::MetaBase::MakeLocalMetaIndex(
                   ConstKeyValue{NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(node), kFile), Tuple()})
            .key;
    };
    EXPECT_TRUE(InRange(index9, indexKey(9)));
    EXPECT_FALSE(InRange(index9, indexKey(8)));
    EXPECT_FALSE(InRange(index9, indexKey(10)));
    EXPECT_TRUE(NodeKvHelper::MetaBase::MakeLocalMetaKey(indexKey(9))
                    .BytesEqual(NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(9), kFile)));
    EXPECT_TRUE(NodeKvHelper::MetaBase::MakeLocalMetaIndex(ConstKeyValue{global, Tuple()}).key.IsEmpty());
}

TEST(KvShapeTest, IsInMetaKeyRangeBySubSpaceAndGeneration)
{
    const std::unique_ptr<NodeKvHelper> v11 = NodeKvHelper::CreateHelper(VolmarkV11);
    const std::unique_ptr<NodeKvHelper> v10 = NodeKvHelper::CreateHelper(VolmarkV10);
    auto key = [](uint8_t sub) { return Tuple::Make<A>(uint8_t(2), kFile, sub); };
    struct Case
    {
        Tuple key;
        bool v11, v10;
    };
    const std::vector<Case> cases = {
        {key(9), false, false},
        {key(10), true, true},
        {key(16), true, true},
        {key(20), true, true},
        {key(25), true, false},
        {key(26), false, false},
        {key(30), false, false},
        {key(40), false, false},
        {Tuple::Make<A>(uint8_t(2), kFile), false, false},
        {Tuple::Make<A>(uint8_t(64), kFile, uint8_t(20)), true, true}, // element 0 is not looked at
        {Tuple::Make<A>(uint8_t(2), kFile, uint32_t(20)), false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(v11->Range().IsInMetaKeyRange(c.key), c.v11) << c.key.ToPrettyString();
        EXPECT_EQ(v10->Range().IsInMetaKeyRange(c.key), c.v10) << c.key.ToPrettyString();
    }
    // A range touches metadata when either end does.
    EXPECT_TRUE(v11->Range().IsInMetaKeyRange(
        TupleRange(NodeKvHelper::FwdBase::MakeKey(kParent), NodeKvHelper::MetaBase::MakeGlobalMetaKey(kFile))));
    EXPECT_FALSE(v11->Range().IsInMetaKeyRange(NodeKvHelper::FwdBase::MakeKeyRange(kParent)));
}

TEST(KvShapeTest, FactoryPicksTheCodecGenerationPerFormat)
{
    struct Row
    {
        VolmarkVersion version;
        const std::type_info& attr;
        const std::type_info& base;
        const std::type_info& meta;
        const std::type_info& bwd;
        const std::type_info& fwd;
        const std::type_info& range;
    };
    const std::vector<Row> rows = {
        {3, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V6::MetaKvHelper),
         typeid(V4::BwdKvHelper), typeid(V4::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {4, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V6::MetaKvHelper),
         typeid(V4::BwdKvHelper), typeid(V4::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {5, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V6::MetaKvHelper),
         typeid(V10::BwdKvHelper), typeid(V10::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {6, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V6::MetaKvHelper),
         typeid(V10::BwdKvHelper), typeid(V10::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {7, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V8::MetaKvHelper),
         typeid(V10::BwdKvHelper), typeid(V10::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {8, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V8::MetaKvHelper),
         typeid(V10::BwdKvHelper), typeid(V10::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {9, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V10::MetaKvHelper),
         typeid(V10::BwdKvHelper), typeid(V10::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {10, typeid(V10::AttributeKvHelper), typeid(V10::BasePointerKvHelper), typeid(V10::MetaKvHelper),
         typeid(V10::BwdKvHelper), typeid(V10::FwdKvHelper), typeid(V10::RangeKvHelper)},
        {11, typeid(AttributeKvHelper), typeid(BasePointerKvHelper), typeid(MetaKvHelper), typeid(BwdKvHelper),
         typeid(FwdKvHelper), typeid(RangeKvHelper)},
        {12, typeid(AttributeKvHelper), typeid(BasePointerKvHelper), typeid(MetaKvHelper), typeid(BwdKvHelper),
         typeid(FwdKvHelper), typeid(RangeKvHelper)},
    };
    for (const Row& row : rows)
    {
        const std::unique_ptr<NodeKvHelper> node = NodeKvHelper::CreateHelper(row.version);
        EXPECT_EQ(typeid(node->Attr()), row.attr) << row.version;
        EXPECT_EQ(typeid(node->BasePointer()), row.base) << row.version;
        EXPECT_EQ(typeid(node->Meta()), row.meta) << row.version;
        EXPECT_EQ(typeid(node->Bwd()), row.bwd) << row.version;
        EXPECT_EQ(typeid(node->Fwd()), row.fwd) << row.version;
        EXPECT_EQ(typeid(node->Range()), row.range) << row.version;
    }
    // V12 gets the newest codecs, but no key stack serves it.
    EXPECT_THROW(MakeKeyStackVersion(VolmarkV12), VolmarkVersionException);
}

TEST(KvShapeTest, PartialWritersMergeThroughThePartialValueStage)
{
    const MetaKvHelper meta;
    const FileMetadata metadata{5, 6, 7, StorageTiering::TieringData{86400}};
    const ObjectLayout::Pointer root(Uuid{}, ObjectLayout::Pointer::BlockInfo{1, 2}, Version(NodeId(1), 3));

    Tuple stored = PartialValue::Materialize(Tuple(), meta.MakeMetaValue(metadata));
    EXPECT_EQ(stored.ElementCount(), 3u);
    EXPECT_EQ(stored.Get(0).GetType(), TupleElementType::Empty);
    EXPECT_EQ(stored.Get(1).GetType(), TupleElementType::Empty);
    EXPECT_EQ(meta.ParseMetaValue(stored), metadata);
    EXPECT_EQ(meta.ParseExternalMetaValue(stored), ExternalFileMetadata{});

    stored = PartialValue::Materialize(stored, NodeKvHelper::MetaBase::MakeRootPointerValue(root));
    EXPECT_EQ(meta.ParseMetaValue(stored), metadata);
    EXPECT_EQ(*NodeKvHelper::MetaBase::ParseRootPointerValue(stored), root);

    stored = PartialValue::Materialize(
        stored, meta.MakeExternalMetadataValue(ObjectLayout::NoBasePointer{}, ExternalFileMetadata{2, 99}));
    EXPECT_EQ(meta.ParseExternalMetaValue(stored), (ExternalFileMetadata{2, 99}));
    stored = PartialValue::Materialize(
        stored, meta.MakeExternalMetadataValue(ObjectLayout::NoBasePointer{}, ExternalFileMetadata{}));
    EXPECT_EQ(stored.Get(1).GetType(), TupleElementType::Empty);
    EXPECT_EQ(*NodeKvHelper::MetaBase::ParseRootPointerValue(stored), root);
    EXPECT_EQ(meta.ParseMetaValue(stored), metadata);

    // A metadata write over a longer stored value leaves exactly three elements.
    const Tuple longer = Tuple::Make<A>(uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4), uint8_t(5));
    EXPECT_EQ(PartialValue::Materialize(longer, meta.MakeMetaValue(metadata)).ElementCount(), 3u);

    // The V10 generation keeps the whole base pointer in element 1.
    const V10::MetaKvHelper meta10;
    ObjectLayout::SingleObjectPointer single;
    single.encryptedUrl = "u";
    single.dataStoreKeyId = UuidGenerator().Generate();
    Tuple stored10 = PartialValue::Materialize(Tuple(), meta10.MakeMetaValue(metadata));
    stored10 =
        PartialValue::Materialize(stored10, meta10.MakeExternalMetadataValue(single, ExternalFileMetadata{1, 1234}));
    EXPECT_EQ(meta10.ParseExternalMetaValue(stored10), (ExternalFileMetadata{1, 1234}));
    EXPECT_EQ(meta10.ParseMetaValue(stored10), metadata);
    const ObjectLayout::Info info = meta10.ParseLayoutInfoValue(stored10);
    ASSERT_EQ(info.basePointer.index(), 1u);
    EXPECT_EQ(std::get<1>(info.basePointer).dataStoreKeyId, single.dataStoreKeyId);
    EXPECT_EQ(info.extFileSize, 1234u);

    const Tuple globalKey = NodeKvHelper::MetaBase::MakeGlobalMetaKey(kFile);
    const KeyValue index = meta10.ToDataStoreToINodeIdIndexKeyValue(ConstKeyValue{globalKey, stored10});
    EXPECT_TRUE(
        index.key.BytesEqual(ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeKey(single.dataStoreKeyId, kFile)));
    // HTTP, no base pointer, a too short value or a node-local key: no index record.
    const Tuple http = PartialValue::Materialize(
        stored10, meta10.MakeExternalMetadataValue(ObjectLayout::HttpPointer{"u", ""}, ExternalFileMetadata{2, 1}));
    EXPECT_TRUE(meta10.ToDataStoreToINodeIdIndexKeyValue(ConstKeyValue{globalKey, http}).key.IsEmpty());
    EXPECT_TRUE(meta10.ToDataStoreToINodeIdIndexKeyValue(ConstKeyValue{globalKey, Tuple::Make<A>(TupleElementEmpty)})
                    .key.IsEmpty());
    EXPECT_TRUE(meta10
                    .ToDataStoreToINodeIdIndexKeyValue(
                        ConstKeyValue{NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(1), kFile), stored10})
                    .key.IsEmpty());
}

TEST(KvShapeTest, FormatSpecificAnswers)
{
    // V8 and V6 have no external files; V6 reads back without tiering data.
    const V8::MetaKvHelper meta8;
    EXPECT_EQ(ThrownMessage([&] { meta8.MakeExternalMetadataValue(ObjectLayout::NoBasePointer{}, {}); }),
              "Base root pointer is not supported in volmark versions < V9");
    const V6::MetaKvHelper meta6;
    const FileMetadata metadata{1, 2, 3, StorageTiering::TieringData{86400}};
    EXPECT_EQ(meta6.ParseMetaValue(PartialValue::Materialize(Tuple(), meta6.MakeMetaValue(metadata))),
              (FileMetadata{1, 2, 3, {}}));

    // Base pointers: type 0 and 3 are refused by the V11 record, a V10 element of type 0 is none.
    const BasePointerKvHelper base;
    EXPECT_EQ(ThrownMessage([&] { base.ParseValue(Tuple::Make<A>(uint8_t(3))); }), "Unknown base pointer type: 3");
    EXPECT_EQ(ThrownMessage([&] { base.ParseValue(Tuple::Make<A>(uint8_t(0))); }), "Unknown base pointer type: 0");
    EXPECT_EQ(V10::BasePointerHelper::ParseBasePointer(TupleElement(Tuple::Make<A>(uint8_t(0)))).index(), 0u);
    EXPECT_EQ(ThrownMessage([&] { V10::BasePointerKvHelper().ParseValue(Tuple()); }),
              "This operation is not implemented.");
    // Legacy single-object pointers with string fields parse as the bytes form does.
    const Uuid keyId = UuidGenerator().Generate();
    const Tuple legacy = Tuple::Make<A>(uint8_t(1), std::string("u"), std::string("k"), std::string("iv"),
                                        std::string("c"), uint64_t(7), keyId);
    const auto parsed =
        std::get<ObjectLayout::SingleObjectPointer>(V10::BasePointerHelper::ParseBasePointer(TupleElement(legacy)));
    EXPECT_EQ(parsed.encryptedUrl + parsed.name + parsed.iv + parsed.checksum, "ukivc");
    EXPECT_EQ(parsed.dataStoreKeyId, keyId);
    EXPECT_EQ(V10::BasePointerHelper::ParseSize(TupleElement(legacy)), 7u);
    EXPECT_EQ(V10::BasePointerHelper::ParseSize(TupleElement(TupleElementEmpty)), 0u);

    // Data streams exist from V11 on only.
    EXPECT_EQ(ThrownMessage([] { V10::AttributeKvHelper().MakeValue(kFile); }),
              "Datastreams are not supported in volmark versions < V11");

    // The V3 basic codec reads 8 bytes and refuses fewer.
    unsigned long long n = 0;
    BasicTypesKvHelperV3::DoParseValue(ConstTuple("\x01\0\0\0\0\0\0\0\x09", 9), &n);
    EXPECT_EQ(n, 1u);
    EXPECT_THROW(BasicTypesKvHelperV3::DoParseValue(ConstTuple("\x01\0\0\0\0\0\0", 7), &n), std::bad_cast);
    // A fixed-encoded string is refused above 65535 bytes rather than cut short.
    EXPECT_THROW(BasicTypesKvHelper().CreateValue(std::string(65536, 'x')), InvalidArgumentException);
    EXPECT_NO_THROW(BasicTypesKvHelper().CreateValue(std::string(65535, 'x')));

    // HMAC to IV.
    const std::string hmac = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    const std::string iv = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0});
    EXPECT_EQ(NodeKvHelper::Hmac::ToIv(R(hmac)), iv);
    EXPECT_EQ(NodeKvHelper::Hmac::PrefixToIv(MemRange(hmac.data(), 8)), iv);
    EXPECT_EQ(NodeKvHelper::Hmac::PrefixToIv(MemRange()), std::string(12, '\0'));
    EXPECT_EQ(NodeKvHelper::Hmac::PrefixToIv(MemRange(hmac.data(), 16)), hmac.substr(0, 16));
    EXPECT_EQ(NodeKvHelper::FwdBase::ParseIv(NodeKvHelper::FwdBase::MakeKey(kParent, R(hmac))), iv);
}

TEST(KvShapeTest, LinkReferencesListInLinkOrder)
{
    const LinkId first(Version(NodeId(1), 5)), second(Version(NodeId(2), 1));
    std::vector<std::pair<Tuple, Tuple>> records = {
        {MetaRefKvHelper::MakeKey(first, kFile), MetaRefKvHelper::MakeValue()},
        {MetaRefKvHelper::MakeKey(second, kFile), MetaRefKvHelper::MakeValue()},
    };
    size_t next = 0;
    IteratorWrapper<Tuple> iterator{QueryLimit{}};
    iterator.Fill(
        [&]() -> std::pair<Tuple, Tuple>
        {
            if (next == records.size())
                return {};
            return records[next++];
        });
    EXPECT_EQ(MetaRefKvHelper::ParseLinkIds(&iterator), (std::vector<LinkId>{first, second}));
    EXPECT_FALSE(iterator.IsValid());
    IteratorWrapper<Tuple> none{QueryLimit{}};
    EXPECT_TRUE(MetaRefKvHelper::ParseLinkIds(&none).empty());
    // The references lie with the file's records.
    EXPECT_TRUE(InRange(MetaRefKvHelper::MakeKeyRange(kFile), MetaRefKvHelper::MakeKey(first, kFile)));
    EXPECT_GT(
        MetaRefKvHelper::MakeKey(first, kFile).Compare(NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(~0u), kFile)),
        0);
}

TEST(KvShapeTest, V10BasePointerParsePassesItsDebugPointOncePerPointer)
{
    const Tuple http = *V10::BasePointerHelper::Make(ObjectLayout::HttpPointer{"u", ""}, 5);
    const TupleElement element(http);
    ArmedDebugPoint armed(DebugPointNames::BasePointerHelperParseBasePointer, "RaiseUnsupportedLayoutFeatureException",
                          2);
    // An element without a pointer is answered before the point.
    EXPECT_EQ(V10::BasePointerHelper::ParseBasePointer(TupleElement(TupleElementEmpty)).index(), 0u);
    EXPECT_THROW(V10::BasePointerHelper::ParseBasePointer(element), UnsupportedLayoutFeatureException);
    EXPECT_THROW(V10::BasePointerHelper::ParseBasePointer(element), UnsupportedLayoutFeatureException);
    // Armed for two hits: the third parse goes through.
    const ObjectLayout::BasePointer parsed = V10::BasePointerHelper::ParseBasePointer(element);
    EXPECT_EQ(std::get<ObjectLayout::HttpPointer>(parsed).encryptedUrl, "u");
}
