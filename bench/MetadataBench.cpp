// The metadata record codecs and the volmark crypto chain beside their bare references:
//   BM_FwdValueMakeParse     forward value made and parsed with every check, against Tuple::MakeAdaptive of
//                            the same eight elements read back unchecked
//   BM_NameHmac              the name HMAC (lower-casing included), against OpenSSL HMAC-SHA1 of the name
//                            already lower-cased
//   BM_CryptoChainHit        a cached forward key, against an unordered_map find and a 32-byte copy
//   BM_CryptoChainWalk8      a forward key eight levels below a share, uncached, against the same reads of
//                            the same record store and the same EVP decryptions of 32 bytes per level

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <unordered_map>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "Common/Path/FsConstants.h"
#include "Common/Tuple/TupleElementIterator.h"
#include "Crypto/AESCrypto.h"
#include "Metadata/FsCryptoChainCache.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"

namespace
{
constexpr auto A = Tuple::Adaptive;

MemRange R(const std::string& s)
{
    return MemRange(s.data(), s.size());
}

const std::string kName(24, 'n'), kFwd(32, 'f'), kDir(32, 'd'), kPar(32, 'p');
const LinkId kLink(Version(NodeId(3), 77));
const FileId kFile(Version(NodeId(3), 77));

void BM_FwdValueMakeParse(benchmark::State& state)
{
    const FwdKvHelper fwd;
    MutableBuffer name, fwdKey, parentKey, linkPath;
    std::optional<MutableBuffer> dirKey;
    LinkId link;
    FileId file;
    FsEntry::Type type;
    bool shared;
    for (auto _ : state)
    {
        const Tuple value =
            fwd.MakeValue(R(kName), kLink, kFile, FsEntry::Dir, R(kFwd), R(kDir), R(kPar), MemRange(), false);
        fwd.ParseValue(value, &name, &link, &file, &type, &fwdKey, &dirKey, &parentKey, &linkPath, &shared);
        benchmark::DoNotOptimize(shared);
    }
}
BENCHMARK(BM_FwdValueMakeParse);

void BM_FwdValueMakeParse_Raw(benchmark::State& state)
{
    MutableBuffer name, fwdKey, parentKey, dirKey;
    Version link, file;
    uint64_t type = 0, shared = 0;
    for (auto _ : state)
    {
        const Tuple value = Tuple::Make<A>(R(kName), Tuple::Make<A>(kLink, kFile), uint8_t(2), R(kFwd), R(kDir),
                                           R(kPar), TupleElementEmpty, uint8_t(0));
        TupleElementIterator it(value);
        name.Copy(it.Get().AsMemRange(), 0);
        ++it;
        TupleElementIterator ids(it.Get().AsTuple());
        link = ids.Get().AsVersion();
        ++ids;
        file = ids.Get().AsVersion();
        ++it;
        type = it.Get().GetScalar();
        ++it;
        fwdKey.Copy(it.Get().AsMemRange(), 0);
        ++it;
        dirKey = MutableBuffer(it.Get().AsMemRange());
        ++it;
        parentKey.Copy(it.Get().AsMemRange(), 0);
        ++it;
        benchmark::DoNotOptimize(it.Get().GetType());
        ++it;
        shared = it.Get().GetScalar();
        benchmark::DoNotOptimize(shared);
    }
    benchmark::DoNotOptimize(type);
}
BENCHMARK(BM_FwdValueMakeParse_Raw);

void BM_NameHmac(benchmark::State& state)
{
    const AESCrypto aes;
    const SecureString key(32, 'k');
    const std::string name = "quarterly report 2026.txt";
    for (auto _ : state)
        benchmark::DoNotOptimize(aes.GetHmac(name, key));
}
BENCHMARK(BM_NameHmac);

void BM_NameHmac_Raw(benchmark::State& state)
{
    const std::string key(32, 'k');
    const std::string lower = "quarterly report 2026.txt";
    unsigned char digest[20];
    unsigned int length = 0;
    for (auto _ : state)
    {
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(lower.data()),
             lower.size(), digest, &length);
        MutableBuffer out(reinterpret_cast<const char*>(digest), length);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NameHmac_Raw);

// Backward records of a chain of directories below one share, in a map as a raw manager keeps them.
class ChainStore : public RawFileSystemManager
{
public:
    explicit ChainStore(int depth) : share(Version(NodeId(5), 1))
    {
        shareKeys = CreateCryptoKeys(FsEntry::Dir, &maker);
        FileId parent = share;
        CryptoKeys parentKeys = shareKeys;
        for (int level = 0; level < depth; ++level)
        {
            const FileId id(Version(NodeId(5), 2 + level));
            const FsEntry::Type type = level + 1 == depth ? FsEntry::File : FsEntry::Dir;
            const CryptoKeys keys = CreateCryptoKeys(type, &maker);
            const MutableBuffer hmac = aes.GetHmac("entry" + std::to_string(level), parentKeys.fwdKey);
            const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
            const AESValue encFwd = aes.Encrypt(keys.fwdKey, AESCryptoKey(parentKeys.fwdKey, iv));
            const AESValue encBwd = aes.Encrypt(keys.bwdKey, AESCryptoKey(keys.fwdKey, iv));
            const AESValue encPar = aes.Encrypt(parentKeys.bwdKey, AESCryptoKey(keys.bwdKey, iv));
            std::optional<MemRange> dir;
            if (type == FsEntry::Dir)
                dir = encBwd.ToMemRange();
            const Tuple key = NodeKvHelper::FwdBase::MakeKey(LinkId(parent), hmac.ToMemRange());
            const Tuple value = fwd.MakeValue(MemRange("n", 1), LinkId(id), id, type, encFwd.ToMemRange(), dir,
                                              encPar.ToMemRange(), MemRange(), false);
            records[id] = fwd.ToBwdKeyValue(ConstKeyValue{key, value});
            raw[id] = RawStep{parent, iv, type, std::string(encFwd.Data(), 32),
                              type == FsEntry::Dir ? std::string(encBwd.Data(), 32) : std::string()};
            parent = id;
            parentKeys = keys;
        }
        leaf = parent;
        records[share] = KeyValue(); // the share root sits directly below the volume root
    }

    bool TryGetEntryInfo(const FileId&, FileId*, std::string*, BasicMutableBuffer*, BasicMutableBuffer*) const override
    {
        return false;
    }
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type, std::string* iv,
                         BasicMutableBuffer* encName, BasicMutableBuffer* encFwdKey,
                         std::optional<MutableBuffer>* encBwdKey, BasicMutableBuffer* encParentBwdKey) const override
    {
        auto found = records.find(entry);
        if (found == records.end())
            return false;
        if (found->second.key.IsEmpty())
        {
            // The share root: a record whose parent is the volume root and whose keys are not read.
            *parent = FsConstants::GetRootId();
            *type = FsEntry::Dir;
            *iv = std::string(12, '\0');
            encFwdKey->Copy(MemRange(kFwd.data(), 32), 0);
            if (encBwdKey)
                encBwdKey->emplace(MemRange(kDir.data(), 32));
            return true;
        }
        LinkId parentLink;
        MutableBuffer prefix;
        NodeKvHelper::BwdBase::ParseKey(found->second.key, &parentLink, nullptr, &prefix);
        *parent = parentLink.ToFileId();
        *iv = NodeKvHelper::Hmac::PrefixToIv(prefix.ToMemRange());
        bwd.ParseValue(found->second.value, encName, type, encFwdKey, encBwdKey, encParentBwdKey);
        return true;
    }
    bool IsInSubtree(const FileId&, const FileId&) const override { return false; }

    struct RawStep
    {
        FileId parent;
        std::string iv;
        FsEntry::Type type;
        std::string encFwd, encBwd;
    };

    AESCrypto aes;
    FsCryptoContext maker{VolmarkV11, {}, std::make_unique<AESCrypto>()};
    FwdKvHelper fwd;
    BwdKvHelper bwd;
    FileId share, leaf;
    CryptoKeys shareKeys;
    std::unordered_map<FileId, KeyValue> records;
    std::unordered_map<FileId, RawStep> raw;
};

std::vector<ShareAccess> Shares(const ChainStore& store)
{
    ShareAccess share;
    share.root = store.share;
    share.access.fwdKey = store.shareKeys.fwdKey;
    share.access.bwdKey = store.shareKeys.bwdKey;
    return {share};
}

void BM_CryptoChainHit(benchmark::State& state)
{
    ChainStore store(2);
    FsCryptoChainCache chain(Shares(store), &store, &store.aes, 100);
    chain.GetFwdCryptoKey(LinkId(store.leaf));
    for (auto _ : state)
        benchmark::DoNotOptimize(chain.GetFwdCryptoKey(LinkId(store.leaf)));
}
BENCHMARK(BM_CryptoChainHit);

void BM_CryptoChainHit_Raw(benchmark::State& state)
{
    std::unordered_map<FileId, SecureString> cache;
    const FileId id(Version(NodeId(5), 3));
    cache[id] = SecureString(32, 'k');
    for (auto _ : state)
    {
        SecureString key = cache.find(id)->second;
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_CryptoChainHit_Raw);

void BM_CryptoChainWalk8(benchmark::State& state)
{
    ChainStore store(8);
    FsCryptoChainCache chain(Shares(store), &store, &store.aes, 100);
    const std::vector<ShareAccess> shares = Shares(store);
    for (auto _ : state)
    {
        // The set-up of each round is left out of the time by hand: pausing the timer costs system calls
        // of the same order as the walk.
        chain.ResetShares(shares);
        chain.GetFwdCryptoKey(LinkId(store.share)); // merges the share root once, as the first lookup does
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(chain.GetFwdCryptoKey(LinkId(store.leaf)));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_CryptoChainWalk8)->UseManualTime();

void BM_CryptoChainWalk8_Raw(benchmark::State& state)
{
    ChainStore store(8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    auto decrypt = [&](const std::string& key, const std::string& iv, const std::string& cipher)
    {
        SecureString plain(32, '\0');
        int n = 0;
        EVP_DecryptInit_ex(ctx, aes, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()));
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                          reinterpret_cast<const unsigned char*>(cipher.data()), 32);
        return plain;
    };
    std::vector<const ChainStore::RawStep*> path;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // One read of the store per level, up to the share; then one decryption per key, top down.
        path.clear();
        for (FileId cur = store.leaf; cur != store.share;)
        {
            const ChainStore::RawStep& step = store.raw.find(cur)->second;
            path.push_back(&step);
            cur = step.parent;
        }
        std::string key(store.shareKeys.fwdKey.data(), 32);
        for (auto step = path.rbegin(); step != path.rend(); ++step)
        {
            const SecureString fwdKey = decrypt(key, (*step)->iv, (*step)->encFwd);
            if ((*step)->type == FsEntry::Dir)
                benchmark::DoNotOptimize(decrypt(std::string(fwdKey.data(), 32), (*step)->iv, (*step)->encBwd));
            key.assign(fwdKey.data(), 32);
        }
        benchmark::DoNotOptimize(key);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EVP_CIPHER_free(aes);
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_CryptoChainWalk8_Raw)->UseManualTime();
} // namespace
