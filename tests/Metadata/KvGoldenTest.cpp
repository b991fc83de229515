// Golden bytes of every metadata record kind per format row. The expected hex is written by hand from the
// record layouts and the tuple rules (adaptive lengths below 256 take tags 0x0d string, 0x0f sub-tuple,
// 0x11 byte range; a Version is 0x05, counter u64 LE, node u32 LE), never produced by the codecs.

#include <gtest/gtest.h>

#include <functional>

#include "KvTestUtil.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/KvHelpers/AttributeKvHelper.h"
#include "Metadata/KvHelpers/BasePointerKvHelper.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"
#include "Metadata/KvHelpers/MetaKvHelper.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/V10/FwdKvHelper.h"
#include "Metadata/KvHelpers/V10/MetaKvHelper.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"
#include "Metadata/KvHelpers/V6/MetaKvHelper.h"
#include "Metadata/KvHelpers/V8/MetaKvHelper.h"

using namespace KvTest;

namespace
{
// Inputs and their hand-written encodings.
const FileId kFile(Version(NodeId(7), 0x0102));
const std::string hF = "05 0201000000000000 07000000";
const LinkId kLink(Version(NodeId(9), 3));
const std::string hL = "05 0300000000000000 09000000";
const LinkId kParent(Version(NodeId(1), 1));
const std::string hP = "05 0100000000000000 01000000";
const std::string kHmac = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
const std::string hHmac = "11 14 000102030405060708090a0b0c0d0e0f10111213";
const std::string kName = "nm", hName = "11 02 6e6d";
const std::string kFwd = "fk", hFwd = "11 02 666b";
const std::string kDir = "dk", hDir = "11 02 646b";
const std::string kPar = "pk", hPar = "11 02 706b";
const std::string kLinkPath = "lp", hLinkPath = "11 02 6c70";
const std::string kEntry = "ek", hEntry = "11 02 656b";

// size 5, created 6, updated 7, last access day 86400, fixed encoding: 43 bytes.
const FileMetadata kMeta{5, 6, 7, StorageTiering::TieringData{86400}};
const std::string hMetaTuple = "04 0500000000000000 04 0600000000000000 04 0700000000000000"
                               " 07 0900 04 8051010000000000 07 0100 0c";

Uuid Filled(uint8_t byte)
{
    Uuid id;
    std::fill(std::begin(id.data), std::end(id.data), byte);
    return id;
}
const std::string hUuidAA = "06 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string hUuid11 = "06 11111111111111111111111111111111";
const std::string hUuid00 = "06 00000000000000000000000000000000";

ObjectLayout::SingleObjectPointer Single()
{
    ObjectLayout::SingleObjectPointer single;
    single.encryptedUrl = "u";
    single.name = "k";
    single.iv = "iv";
    single.checksum = "c";
    single.dataStoreKeyId = Filled(0x11);
    return single;
}

ObjectLayout::Pointer DataPointer()
{
    return ObjectLayout::Pointer(Filled(0xaa), ObjectLayout::Pointer::BlockInfo{0x10, 0x20}, Version(NodeId(2), 5));
}

struct Golden
{
    const char* name;
    std::function<Tuple()> make;
    std::string hex;
};

const FwdKvHelper kFwdV11;
const V10::FwdKvHelper kFwdV10;
const V4::FwdKvHelper kFwdV4;
const MetaKvHelper kMetaV11;
const V10::MetaKvHelper kMetaV10;
const V8::MetaKvHelper kMetaV8;
const V6::MetaKvHelper kMetaV6;
const BasePointerKvHelper kBaseV11;
const AttributeKvHelper kAttrV11;
const V10::AttributeKvHelper kAttrV10;

Tuple FwdV11(FsEntry::Type type, std::optional<MemRange> dir, const std::string& linkPath, bool shared)
{
    return kFwdV11.MakeValue(R(kName), kLink, kFile, type, R(kFwd), dir, R(kPar), R(linkPath), shared);
}

std::vector<Golden> Table()
{
    const std::string ids = "0f 1a " + hL + " " + hF;
    return {
        // keys of the node space (every format from V4 on)
        {"fwd key", [] { return NodeKvHelper::FwdBase::MakeKey(kParent, R(kHmac)); },
         "02 02 " + hP + " 02 28 " + hHmac},
        {"fwd prefix", [] { return NodeKvHelper::FwdBase::MakeKey(kParent); }, "02 02 " + hP + " 02 28"},
        {"bwd key from fwd record",
         []
         {
             const Tuple key = NodeKvHelper::FwdBase::MakeKey(kParent, R(kHmac));
             const Tuple value = FwdV11(FsEntry::File, std::nullopt, "", false);
             return kFwdV11.ToBwdKeyOnly(ConstKeyValue{key, value});
         },
         "02 02 " + hL + " 02 1e " + hP + " 11 08 0001020304050607"},
        {"global meta key", [] { return NodeKvHelper::MetaBase::MakeGlobalMetaKey(kFile); }, "02 02 " + hF + " 02 14"},
        {"local meta key", [] { return NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(9), kFile); },
         "02 02 " + hF + " 02 14 03 09000000"},
        {"local meta index key",
         []
         {
             const Tuple local = NodeKvHelper::MetaBase::MakeLocalMetaKey(NodeId(9), kFile);
             return NodeKvHelper::MetaBase::MakeLocalMetaIndex(ConstKeyValue{local, Tuple()}).key;
         },
         "02 80 03 09000000 " + hF},
        {"link reference key", [] { return MetaRefKvHelper::MakeKey(kLink, kFile); }, "02 02 " + hF + " 02 19 " + hL},
        {"attribute key",
         [] {
             return NodeKvHelper::AttrBase::MakeKey(FsEntryAttribute{kFile, "ab", 7});
         },
         "02 02 " + hF + " 02 0a 0d 02 6162 00 03 07000000"},
        {"base pointer key", [] { return kBaseV11.MakeKey(kFile); }, "02 02 " + hF + " 02 10"},
        {"data store to inode key",
         [] { return ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeKey(Filled(0x11), kFile); },
         "02 12 02 0b " + hUuid11 + " " + hF},
        {"presigned expiry key", [] { return ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(0x30, kFile); },
         "02 12 02 14 04 3000000000000000 " + hF},

        // forward values
        {"V11 fwd file", [] { return FwdV11(FsEntry::File, std::nullopt, "", false); },
         hName + " " + ids + " 02 01 " + hFwd + " 0c " + hPar + " 0c 02 00"},
        {"V11 fwd dir", [] { return FwdV11(FsEntry::Dir, R(kDir), "", false); },
         hName + " " + ids + " 02 02 " + hFwd + " " + hDir + " " + hPar + " 0c 02 00"},
        {"V11 fwd dir with present empty bwd key", [] { return FwdV11(FsEntry::Dir, MemRange(), "", false); },
         hName + " " + ids + " 02 02 " + hFwd + " 11 00 " + hPar + " 0c 02 00"},
        {"V11 fwd link (link path wins over dir key)", [] { return FwdV11(FsEntry::Link, R(kDir), kLinkPath, true); },
         hName + " " + ids + " 02 03 " + hFwd + " 0c " + hPar + " " + hLinkPath + " 02 01"},
        {"V10 fwd file",
         [] {
             return kFwdV10.MakeValue(R(kName), kLink, kFile, FsEntry::File, R(kFwd), std::nullopt, R(kPar), MemRange(),
                                      false);
         },
         hName + " " + hF + " 02 01 " + hFwd + " 0c " + hPar + " 0c 02 00"},
        {"V4 fwd file",
         []
         {
             return kFwdV4.MakeValue(
                 V4::FwdKvHelper::MakeValueParams(R(kName), kFile, FsEntry::File, R(kEntry), MemRange(), false));
         },
         hName + " " + hF + " 02 01 " + hEntry + " 0c 02 00"},

        // backward values
        {"V11 bwd dir", [] { return BwdKvHelper().MakeValue(R(kName), FsEntry::Dir, R(kFwd), R(kDir), R(kPar)); },
         hName + " 02 02 " + hFwd + " " + hDir + " " + hPar},
        {"V11 bwd file",
         [] { return BwdKvHelper().MakeValue(R(kName), FsEntry::File, R(kFwd), std::nullopt, R(kPar)); },
         hName + " 02 01 " + hFwd + " 0c " + hPar},
        {"V4 bwd file",
         []
         { return V4::BwdKvHelper().MakeValue(V4::BwdKvHelper::MakeValueParams(R(kName), R(kEntry), FsEntry::File)); },
         hName + " " + hEntry + " 02 01"},

        // metadata values, each partial writer
        {"V11 meta value", [] { return kMetaV11.MakeMetaValue(kMeta); }, "09 09 0f 2b " + hMetaTuple},
        {"V10 meta value", [] { return kMetaV10.MakeMetaValue(kMeta); }, "09 09 0f 2b " + hMetaTuple},
        {"V8 meta value", [] { return kMetaV8.MakeMetaValue(kMeta); }, "09 0f 2b " + hMetaTuple},
        {"V6 meta value", [] { return kMetaV6.MakeMetaValue(kMeta); },
         "09 04 0500000000000000 04 0600000000000000 04 0700000000000000"},
        {"root pointer data", [] { return NodeKvHelper::MetaBase::MakeRootPointerValue(DataPointer()); },
         "0f 2c " + hUuidAA + " 02 01 03 10000000 03 20000000 05 0500000000000000 02000000 02 00 ff"},
        {"root pointer descriptor",
         []
         {
             return NodeKvHelper::MetaBase::MakeRootPointerValue(ObjectLayout::Pointer(
                 Filled(0xaa), ObjectLayout::Pointer::DescriptorInfo{4, 0x100}, Version(NodeId(2), 5)));
         },
         "0f 2c " + hUuidAA + " 02 02 03 04000000 03 00010000 05 0500000000000000 02000000 02 00 ff"},
        {"root pointer nil, no data",
         []
         {
             ObjectLayout::Pointer nil(Version(NodeId(2), 5));
             nil.noData = true;
             return NodeKvHelper::MetaBase::MakeRootPointerValue(nil);
         },
         "0f 2c " + hUuid00 + " 02 03 03 00000000 03 00000000 05 0500000000000000 02000000 02 01 ff"},
        {"root pointer uninitialized",
         [] { return NodeKvHelper::MetaBase::MakeRootPointerValue(ObjectLayout::Pointer()); },
         "0f 22 " + hUuid00 + " 02 00 05 0000000000000000 00000000 02 00 ff"},
        {"V11 external meta http",
         [] {
             return kMetaV11.MakeExternalMetadataValue(ObjectLayout::HttpPointer{}, ExternalFileMetadata{2, 0x1000});
         },
         "09 0f 0b 02 02 04 0010000000000000 ff"},
        {"V11 external meta none",
         [] { return kMetaV11.MakeExternalMetadataValue(ObjectLayout::NoBasePointer{}, ExternalFileMetadata{}); },
         "09 0c ff"},
        {"V10 external meta single object",
         [] {
             return kMetaV10.MakeExternalMetadataValue(Single(), ExternalFileMetadata{1, 0x30});
         },
         "09 0f 2a 02 01 11 01 75 11 01 6b 11 02 6976 0d 01 63 00 04 3000000000000000 " + hUuid11 + " ff"},
        {"V10 external meta http",
         [] {
             return kMetaV10.MakeExternalMetadataValue(ObjectLayout::HttpPointer{"u", ""},
                                                       ExternalFileMetadata{2, 0x30});
         },
         "09 0f 0e 02 02 11 01 75 04 3000000000000000 ff"},

        // base pointer record values (V11)
        {"V11 base pointer none", [] { return kBaseV11.MakeValue(ObjectLayout::NoBasePointer{}); }, "0c"},
        {"V11 base pointer single object", [] { return kBaseV11.MakeValue(Single()); },
         "02 01 11 01 75 11 01 6b 11 02 6976 0d 01 63 00 " + hUuid11},
        {"V11 base pointer http",
         [] {
             return kBaseV11.MakeValue(ObjectLayout::HttpPointer{"u", ""});
         },
         "02 02 11 01 75"},

        // attribute values
        {"attribute plain", [] { return NodeKvHelper::AttrBase::MakeValue(R("xy")); }, "11 02 7879"},
        {"V11 attribute encrypted", [] { return kAttrV11.MakeValue(std::string(12, '\x01'), R("xy")); },
         "02 00 0f 12 11 0c 010101010101010101010101 11 02 7879"},
        {"V11 attribute data stream", [] { return kAttrV11.MakeValue(kFile); }, "02 01 0f 0d " + hF},
        {"V10 attribute encrypted", [] { return kAttrV10.MakeValue(std::string(12, '\x01'), R("xy")); },
         "11 0c 010101010101010101010101 11 02 7879"},

        // basic values
        {"basic u64", [] { return BasicTypesKvHelper().CreateValue(1ULL); }, "04 0100000000000000"},
        {"basic u64 zero is one element", [] { return BasicTypesKvHelper().CreateValue(0ULL); }, "04 0000000000000000"},
        {"basic string", [] { return BasicTypesKvHelper().CreateValue(std::string("ab")); }, "01 0200 6162 00"},
        {"basic empty string", [] { return BasicTypesKvHelper().CreateValue(std::string()); }, "01 0000 00"},
        {"V3 basic u64", [] { return BasicTypesKvHelperV3().CreateValue(1ULL); }, "0100000000000000"},
        {"V3 basic string", [] { return BasicTypesKvHelperV3().CreateValue(std::string("ab")); }, "6162"},
    };
}
} // namespace

TEST(KvGoldenTest, EveryRecordKindEncodesToItsHandWrittenBytes)
{
    for (const Golden& golden : Table())
        EXPECT_EQ(Hex(golden.make()), Squeeze(golden.hex)) << golden.name;
}
