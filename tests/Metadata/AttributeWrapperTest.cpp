// The encrypting attribute wrapper over a context double that hands out fixed keys per link and counts the
// requests, with the real AES object underneath: which key encrypts per format, fresh IVs per write, empty
// values that never ask for a key, size queries that decrypt nothing, and data-stream values.

#include <gtest/gtest.h>

#include "Crypto/AESCrypto.h"
#include "KvTestUtil.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "TestSupport/ThrownMessage.h"

using namespace KvTest;

namespace
{
class KeyedContext : public FsCryptoContextBase
{
public:
    void ResetShares(const std::vector<ShareAccess>&) override {}
    SecureString GetFwdCryptoKey(const LinkId&) const override
    {
        ++keyRequests;
        return fwd;
    }
    SecureString GetBwdCryptoKey(const LinkId&, const FsEntryHints&) const override
    {
        ++keyRequests;
        return bwd;
    }
    ShareAccess::Access GetAccessData(const LinkId&) const override { return {}; }
    MutableBuffer GetHmac(const std::string& text, const SecureString& key) const override
    {
        return aes.GetHmac(text, key);
    }
    AESValue Encrypt(const std::string& plain, const AESCryptoKey& key) const override
    {
        return aes.Encrypt(plain, key);
    }
    AESValue Encrypt(const SecureString& plain, const AESCryptoKey& key) const override
    {
        return aes.Encrypt(plain, key);
    }
    std::string Decrypt(const MemRange& cipher, const AESCryptoKey& key) const override
    {
        return aes.Decrypt(cipher, key);
    }
    SecureString DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const override
    {
        return aes.DecryptSecure(cipher, key);
    }
    SecureString GenerateCryptoKey() const override { return aes.GenerateCryptoKey(); }

    AESCrypto aes;
    SecureString fwd = SecureString(32, 'f'), bwd = SecureString(32, 'b');
    mutable int keyRequests = 0;
};

// A stream reader that serves one stream's bytes.
class OneStream : public DataStreamReaderBase
{
public:
    uint64_t Get(const GetParams& params, BasicMutableBuffer* buffer) const override
    {
        buffer->Copy(MemRange(bytes.data(), bytes.size()), 0);
        lastRead = params.stream;
        return bytes.size();
    }
    uint64_t GetSize(const FileId&) const override { return bytes.size(); }
    std::string bytes = "streamed";
    mutable FileId lastRead;
};

const FileId kFile(Version(NodeId(1), 5));
const LinkId kLink(kFile);
} // namespace

TEST(AttributeWrapperTest, ValuesAreEncryptedUnderTheFormatsKeyWithFreshIvs)
{
    struct Row
    {
        VolmarkVersion version;
        char key; // 'f' forward key, 'b' backward key
    };
    for (const Row& row : {Row{VolmarkV3, 'f'}, Row{VolmarkV10, 'b'}, Row{VolmarkV11, 'b'}})
    {
        SCOPED_TRACE(row.version);
        KeyedContext context;
        FileAttributeKvHelperWrapper wrapper(row.version, &context, std::make_unique<NullDataStreamReader>());
        const Tuple first = wrapper.MakeAttributeValue(kLink, R("hello"));
        const Tuple second = wrapper.MakeAttributeValue(kLink, R("hello"));
        EXPECT_FALSE(first.BytesEqual(second)); // a fresh IV per write

        // Decrypt by hand with the key the format names.
        const auto codec = AttributeKvHelperFactory::CreateHelper(row.version);
        FsEntryAttributeValue parsed;
        codec->ParseAttributeValue(first, &parsed);
        const auto& embedded = std::get<EmbeddedAttributeValue>(parsed);
        ASSERT_EQ(embedded.iv.Size(), 12u);
        const std::string iv(embedded.iv.Data(), 12);
        EXPECT_EQ(context.aes.Decrypt(embedded.cipher, AESCryptoKey(SecureString(32, row.key), iv)), "hello");

        MutableBuffer out;
        wrapper.ParseAttributeValue(first, kLink, &out);
        EXPECT_EQ(std::string(out.Data(), out.Size()), "hello");
        std::variant<MutableBuffer, FileId> local;
        wrapper.ParseAttributeLocalValue(second, kLink, &local);
        EXPECT_EQ(std::string(std::get<MutableBuffer>(local).Data(), 5), "hello");

        const FsEntryAttribute attribute{kFile, "user.tag", 3};
        const Tuple key = wrapper.MakeAttributeKey(attribute);
        EXPECT_TRUE(wrapper.IsAttributeKey(key));
        FsEntryAttribute back;
        const int before = context.keyRequests;
        unsigned long long size = 0;
        wrapper.ParseAttributeKeyValueSize(key, first, &back, &size);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(back, attribute);
        EXPECT_EQ(context.keyRequests, before); // the size needs no key
        std::variant<uint64_t, FileId> shape;
        wrapper.ParseAttributeLocalValueShape(first, &shape);
        EXPECT_EQ(std::get<uint64_t>(shape), 5u);
        EXPECT_EQ(context.keyRequests, before);                                               // nor does the shape
        wrapper.ParseAttributeKeyValue(key, Tuple::Make(uint8_t(77)), kLink, &back, nullptr); // key only
        EXPECT_EQ(back, attribute);
    }
}

TEST(AttributeWrapperTest, EmptyValuesNeedNoKey)
{
    KeyedContext context;
    FileAttributeKvHelperWrapper wrapper(VolmarkV11, &context, std::make_unique<NullDataStreamReader>());
    const Tuple empty = wrapper.MakeAttributeValue(kLink, MemRange());
    EXPECT_EQ(Hex(empty), Squeeze("02 00 0f 04 11 00 11 00"));
    MutableBuffer out;
    wrapper.ParseAttributeValue(empty, kLink, &out);
    EXPECT_EQ(out.Size(), 0u);
    EXPECT_EQ(context.keyRequests, 0);

    FileAttributeKvHelperWrapper v10(VolmarkV10, &context, std::make_unique<NullDataStreamReader>());
    EXPECT_EQ(Hex(v10.MakeAttributeValue(kLink, MemRange())), Squeeze("11 00 11 00"));
    EXPECT_EQ(context.keyRequests, 0);
}

TEST(AttributeWrapperTest, DataStreamsAreReadThroughTheReader)
{
    KeyedContext context;
    auto reader = std::make_unique<OneStream>();
    const OneStream* stream = reader.get();
    FileAttributeKvHelperWrapper wrapper(VolmarkV11, &context, std::move(reader));
    const FileId streamId(Version(NodeId(2), 9));
    const Tuple value = wrapper.MakeAttributeValue(streamId);
    MutableBuffer out;
    wrapper.ParseAttributeValue(value, kLink, &out);
    EXPECT_EQ(std::string(out.Data(), out.Size()), "streamed");
    EXPECT_EQ(stream->lastRead, streamId);
    std::variant<MutableBuffer, FileId> local;
    wrapper.ParseAttributeLocalValue(value, kLink, &local);
    EXPECT_EQ(std::get<FileId>(local), streamId);
    std::variant<uint64_t, FileId> shape;
    wrapper.ParseAttributeLocalValueShape(value, &shape);
    EXPECT_EQ(std::get<FileId>(shape), streamId);
    FsEntryAttribute attribute;
    unsigned long long size = 0;
    wrapper.ParseAttributeKeyValueSize(wrapper.MakeAttributeKey({kFile, "a", 1}), value, &attribute, &size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(context.keyRequests, 0);

    FileAttributeKvHelperWrapper v10(VolmarkV10, &context, std::make_unique<NullDataStreamReader>());
    EXPECT_EQ(ThrownMessage([&] { v10.MakeAttributeValue(streamId); }),
              "Datastreams are not supported in volmark versions < V11");
    FileAttributeKvHelperWrapper v3(VolmarkV3, &context, std::make_unique<NullDataStreamReader>());
    EXPECT_EQ(ThrownMessage([&] { v3.MakeAttributeValue(streamId); }),
              "Datastreams are not supported in volmark versions < V9");
    EXPECT_EQ(ThrownMessage([] { NullDataStreamReader::Create(VolmarkVersionUnknown); }), "Invalid configuration.");
    EXPECT_EQ(Hex(v3.MakeAttributeKey({kFile, "a", 7})),
              Squeeze("02 84 05 0500000000000000 01000000 01 0100 61 00 03 07000000"));
}
