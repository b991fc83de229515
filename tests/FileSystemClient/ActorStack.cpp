#include "ActorStack.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "Crypto/AESCrypto.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "MetaStore/MetaStore/MetaStore.h"

namespace ClientTest
{
namespace
{
class NullActor : public CallableActor<DriverBase>
{
public:
    void Run(std::function<void()> work) override { work(); }
};

// The root keys of the volmark in `dir`: read from the key file, or made and written there.
CryptoKeys LoadRootKeys(VolmarkVersion version, const std::optional<boost::filesystem::path>& dir)
{
    const auto make = [version]
    {
        FsCryptoContext maker(version, {}, std::make_unique<AESCrypto>());
        return CreateCryptoKeys(FsEntry::Dir, &maker);
    };
    if (!dir)
        return make();
    const std::string file = (*dir / "root.keys").string();
    std::ifstream in(file, std::ios::binary);
    if (in)
    {
        uint32_t sizes[2] = {0, 0};
        in.read(reinterpret_cast<char*>(sizes), sizeof(sizes));
        CryptoKeys keys;
        keys.fwdKey.resize(sizes[0]);
        keys.bwdKey.resize(sizes[1]);
        in.read(keys.fwdKey.data(), sizes[0]);
        in.read(keys.bwdKey.data(), sizes[1]);
        return keys;
    }
    CryptoKeys keys = make();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const uint32_t sizes[2] = {static_cast<uint32_t>(keys.fwdKey.size()), static_cast<uint32_t>(keys.bwdKey.size())};
    out.write(reinterpret_cast<const char*>(sizes), sizeof(sizes));
    out.write(keys.fwdKey.data(), sizes[0]);
    out.write(keys.bwdKey.data(), sizes[1]);
    return keys;
}
} // namespace

void FailingMemKeyStore::CommitWrites(std::shared_ptr<WriteBatch> batch)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_commits;
        if (m_failAt != 0 && m_commits == m_failAt)
            throw std::runtime_error("injected commit failure");
    }
    MemKeyStore::CommitWrites(std::move(batch));
}

void FailingMemKeyStore::FailAt(uint64_t k)
{
    std::lock_guard lock(m_mutex);
    m_commits = 0;
    m_failAt = k;
}

ActorStack::ActorStack(StackOptions options_) : options(std::move(options_))
{
    const VolmarkVersion version = options.version;
    const NodeId node(7);
    bool fresh = true;
    if (options.dir)
    {
        boost::filesystem::create_directories(*options.dir / "lmdb");
        fresh = !boost::filesystem::exists(*options.dir / "root.keys");
        auto lmdb = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
        lmdb->Open(*options.dir / "lmdb", PersistentKeyStore::ResourcePolicy::Reuse);
        engine = lmdb;
    }
    else
    {
        memEngine = std::make_shared<FailingMemKeyStore>();
        engine = memEngine;
    }
    m_rootKeys = LoadRootKeys(version, options.dir);

    ClientMetaStoreParams storeParams(engine, node, nullptr, MetaStoreHashParams(), ClientSynchronizerParams(), false);
    storeParams.hashParams.startEmpty = fresh;
    auto core = std::make_unique<MetaStore>(storeParams.metaStoreParams);
    StackBuilder builder(storeParams, &journal);
    BuildClientMetaStoreStack(core.get(), storeParams, &builder);
    core->Init();
    cache = builder.cache;
    sync = builder.sync;
    core->RegisterIndex(FileSystemActor::GetPathIndexFunc(version));
    metaStore = system.CreateActorOf(
        "GlobalKeystore", [&] { return new MetaStoreTest::TestClientActor(std::move(core), nullptr, nullptr, false); });

    std::optional<boost::filesystem::path> dataDir;
    if (options.dir)
        dataDir = *options.dir / "data";
    fileStore = system.CreateActorOf("FileStore", [&]
                                     { return store = new DataPathStore(version, node, metaStore, &log, dataDir); });
    if (options.withTelemetry)
        telemetry = system.CreateActorOf("Telemetry", [] { return new NullActor(); });

    components = std::make_shared<TestComponents>(&log);
    host = std::make_shared<RecordingHost>(&log);
    FileSystemContext context;
    context.keyStore = metaStore;
    context.keyStoreSynchronizer = metaStore;
    context.fileStore = fileStore;
    context.hostOS = host;
    context.telemetryClient = telemetry;
    context.snapshotId = options.snapshotId;
    context.accessMode = options.accessMode;
    context.components = components;
    if (options.adjust)
        options.adjust(system, context);

    params.version = version;
    params.name = "volmark";
    params.id = options.id;
    params.blockSize = 4096;
    params.fileSizeLimit = uint64_t(params.blockSize) << 31;
    params.nodeId = node;

    std::vector<ShareAccess> shares = options.shares;
    if (shares.empty())
        shares.push_back(RootShare());
    fs = system.CreateActorOf(FileSystemActor::FILE_SYSTEM_ACTOR_NAME,
                              [&]() -> Actor*
                              {
                                  if (options.build)
                                      return options.build(context, params, shares, options.settings);
                                  return actor = new TestFsActor(context, params, shares, options.settings);
                              });
}

ActorStack::~ActorStack()
{
    Stop();
}

void ActorStack::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    for (auto* ref : {&fs, &telemetry, &fileStore, &metaStore})
        if (*ref)
            system.StopActor(*ref, 60);
    if (auto lmdb = std::dynamic_pointer_cast<LMDBStore>(engine))
        lmdb->Close();
}

void ActorStack::OnActor(std::function<void()> work)
{
    ExternCall(MessagePriority::Normal, fs, &DriverBase::Run, std::move(work));
}

ShareAccess ActorStack::RootShare() const
{
    ShareAccess root;
    root.root = FsConstants::GetRootId();
    root.access.fwdKey = m_rootKeys.fwdKey;
    root.access.bwdKey = m_rootKeys.bwdKey;
    root.access.permissions = Permissions{Permission::Full};
    root.principals = {{{1}, Permissions{Permission::Full}}};
    return root;
}
} // namespace ClientTest
