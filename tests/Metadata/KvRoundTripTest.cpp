// Make then parse is the identity over random fields, for every format generation of the path, metadata
// and base pointer codecs (empty link paths, present but empty directory keys, noData and every pointer
// type included). The seed is printed; set VELOR_TEST_SEED to replay one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "KvTestUtil.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "Metadata/KvHelpers/BasePointerKvHelper.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"
#include "Metadata/KvHelpers/MetaKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

using namespace KvTest;

namespace
{
uint64_t Seed()
{
    if (const char* text = std::getenv("VELOR_TEST_SEED"))
        return std::strtoull(text, nullptr, 10);
    return std::random_device()();
}

struct Rand
{
    std::mt19937_64 engine;
    uint64_t U64() { return engine(); }
    uint32_t U32() { return static_cast<uint32_t>(engine()); }
    bool Coin() { return engine() & 1; }
    // Empty a quarter of the time; up to 300 bytes so that both 8- and 16-bit lengths occur.
    std::string Bytes()
    {
        const size_t size = engine() % 4 == 0 ? 0 : engine() % 300;
        std::string out(size, '\0');
        for (char& c : out)
            c = static_cast<char>(engine());
        return out;
    }
    Version Ver() { return Version(NodeId(U32() % 1000), U64() >> 1); }
    Uuid Id()
    {
        Uuid id;
        for (auto& b : id.data)
            b = static_cast<uint8_t>(engine());
        return id;
    }
};

std::string Str(const BasicMutableBuffer& buffer)
{
    return buffer.Size() ? std::string(buffer.Data(), buffer.Size()) : std::string();
}
} // namespace

TEST(KvRoundTripTest, RandomRecordsReadBackAsWritten)
{
    const uint64_t seed = Seed();
    std::cout << "seed " << seed << std::endl;
    Rand rnd{std::mt19937_64(seed)};

    for (VolmarkVersion version : {VolmarkV4, VolmarkV7, VolmarkV8, VolmarkV9, VolmarkV10, VolmarkV11})
    {
        SCOPED_TRACE(version);
        const std::unique_ptr<NodeKvHelper> node = NodeKvHelper::CreateHelper(version);
        const auto* fwd6 = dynamic_cast<const NodeKvHelper::FwdBaseV6Plus*>(&node->Fwd());
        for (int i = 0; i < 200; ++i)
        {
            SCOPED_TRACE(i);
            const std::string name = rnd.Bytes(), fwdKey = rnd.Bytes(), dirKey = rnd.Bytes(), parKey = rnd.Bytes();
            const std::string linkPath = rnd.Coin() ? std::string() : rnd.Bytes();
            const bool hasDir = rnd.Coin(), shared = rnd.Coin();
            const FileId file(rnd.Ver());
            const LinkId link = version >= VolmarkV11 ? LinkId(rnd.Ver()) : LinkId(file);
            const auto type = static_cast<FsEntry::Type>(1 + rnd.U32() % 4);
            std::string hmac = rnd.Bytes();
            hmac.resize(8 + hmac.size() % 40, 'x');
            const Tuple key = NodeKvHelper::FwdBase::MakeKey(LinkId(rnd.Ver()), R(hmac));

            if (fwd6 == nullptr)
                continue; // the V4 row is covered by the golden table
            std::optional<MemRange> dir;
            if (hasDir)
                dir = R(dirKey);
            const Tuple value =
                fwd6->MakeValue(R(name), link, file, type, R(fwdKey), dir, R(parKey), R(linkPath), shared);

            // Byte outputs are copied over the buffer's start (a longer buffer keeps its tail), except that an
            // absent link path clears the buffer.
            MutableBuffer gotName, gotFwd, gotPar, gotLink;
            if (linkPath.empty())
                gotLink = MutableBuffer("stale", 5);
            std::optional<MutableBuffer> gotDir = MutableBuffer("stale", 5);
            LinkId gotLinkId;
            FileId gotFile;
            FsEntry::Type gotType = FsEntry::None;
            bool gotShared = !shared;
            fwd6->ParseValue(value, &gotName, &gotLinkId, &gotFile, &gotType, &gotFwd, &gotDir, &gotPar, &gotLink,
                             &gotShared);
            EXPECT_EQ(Str(gotName), name);
            EXPECT_EQ(gotLinkId, link);
            EXPECT_EQ(gotFile, file);
            EXPECT_EQ(gotType, type);
            EXPECT_EQ(Str(gotFwd), fwdKey);
            EXPECT_EQ(Str(gotPar), parKey);
            EXPECT_EQ(Str(gotLink), linkPath);
            EXPECT_EQ(gotShared, shared);
            // A link path wins over a directory key.
            ASSERT_EQ(gotDir.has_value(), hasDir && linkPath.empty());
            if (gotDir)
                EXPECT_EQ(Str(*gotDir), dirKey);
            EXPECT_EQ(fwd6->ParseShared(value), shared);
            EXPECT_EQ(fwd6->ParseLinkId(value), link);
            EXPECT_EQ(fwd6->ParseINodeId(value), file);

            Tuple flipped = value;
            fwd6->SetShared(&flipped, !shared);
            EXPECT_EQ(fwd6->ParseShared(flipped), !shared);
            fwd6->SetShared(&flipped, shared);
            EXPECT_TRUE(flipped.BytesEqual(value));

            // The backward record repeats name, type and keys, keyed by the child and the HMAC prefix.
            const KeyValue bwd = fwd6->ToBwdKeyValue(ConstKeyValue{key, value});
            LinkId parent, child;
            MutableBuffer prefix;
            NodeKvHelper::BwdBase::ParseKey(bwd.key, &parent, &child, &prefix);
            EXPECT_EQ(child, link);
            EXPECT_EQ(parent, NodeKvHelper::FwdBase::ParseParentLinkId(key));
            EXPECT_EQ(Str(prefix), hmac.substr(0, 8));
            MutableBuffer bName, bFwd, bPar;
            std::optional<MutableBuffer> bDir;
            FsEntry::Type bType = FsEntry::None;
            const auto& bwdCodec = dynamic_cast<const NodeKvHelper::BwdBaseV6Plus&>(node->Bwd());
            bwdCodec.ParseValue(bwd.value, &bName, &bType, &bFwd, &bDir, &bPar);
            EXPECT_EQ(Str(bName), name);
            EXPECT_EQ(bType, type);
            EXPECT_EQ(Str(bFwd), fwdKey);
            EXPECT_EQ(Str(bPar), parKey);
            EXPECT_EQ(bDir.has_value(), gotDir.has_value());
        }
    }

    // Metadata and root pointers through the partial writers.
    const std::unique_ptr<NodeKvHelper> node = NodeKvHelper::CreateHelper(VolmarkV11);
    const BasePointerKvHelper base;
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        const FileMetadata metadata{rnd.U64(), rnd.U64(), rnd.U64(), StorageTiering::TieringData{rnd.U64()}};
        ObjectLayout::Pointer pointer;
        pointer.physId = rnd.Id();
        pointer.type = static_cast<ObjectLayout::PointerType>(rnd.U32() % 4);
        if (pointer.type != ObjectLayout::PointerType::Uninitialized)
            pointer.data = ObjectLayout::Pointer::BlockInfo{rnd.U32(), rnd.U32()};
        pointer.version = rnd.Ver();
        pointer.noData = rnd.Coin();
        Tuple stored = PartialValue::Materialize(Tuple(), node->Meta().MakeMetaValue(metadata));
        stored = PartialValue::Materialize(stored, NodeKvHelper::MetaBase::MakeRootPointerValue(pointer));
        EXPECT_EQ(node->Meta().ParseMetaValue(stored), metadata);
        const auto root = NodeKvHelper::MetaBase::ParseRootPointerValue(stored);
        ASSERT_TRUE(root);
        EXPECT_EQ(*root, pointer);
        EXPECT_EQ(root->noData, pointer.noData);

        ObjectLayout::SingleObjectPointer single{rnd.Bytes(), rnd.Bytes(), rnd.Bytes(), "sum", rnd.Id()};
        const auto back = std::get<ObjectLayout::SingleObjectPointer>(base.ParseValue(base.MakeValue(single)));
        EXPECT_EQ(back.encryptedUrl, single.encryptedUrl);
        EXPECT_EQ(back.name, single.name);
        EXPECT_EQ(back.iv, single.iv);
        EXPECT_EQ(back.checksum, single.checksum);
        EXPECT_EQ(back.dataStoreKeyId, single.dataStoreKeyId);
    }
}
