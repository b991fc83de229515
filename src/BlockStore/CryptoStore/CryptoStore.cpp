#include "BlockStore/CryptoStore/CryptoStore.h"

#include <cstring>

#include "BlockStore/Common/StageErrors.h"
#include "BlockStore/Common/StageSettings.h"
#include "BlockStore/CryptoStore/CryptoStoreSettings.h"
#include "BlockStore/CryptoStore/GcmBitFlipLocator.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"
#include "ConfigManager/ConfigManager.h"
#include "Crypto/IVGenerator.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"

namespace BlockStore
{
namespace
{
const Logger& ProcessLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

void CheckKey(const SecureString& key)
{
    if (!key.empty() && key.size() != AESCipher::KEY_SIZE)
        VELOR_THROW(CryptoException("Invalid crypto key size"), key.size());
}

// Counts an operation in progress for a scope.
struct InProgress
{
    int32_t& counter;
    explicit InProgress(int32_t& c) : counter(c) { ++counter; }
    ~InProgress() { --counter; }
};

void InjectBitFlips(BasicMutableBuffer* ciphertext)
{
    if (!DebugPointManager::enabled.load(std::memory_order_relaxed))
        return;
    for (uint64_t k = 0; DEBUG_CONDITION(DebugConditionNames::InjectBitFlip); ++k)
        if (8 * k < ciphertext->Size())
            ciphertext->MutableData()[k / 8] ^= static_cast<char>(1u << (k % 8));
}
} // namespace

CryptoStore::CryptoStore(std::shared_ptr<IVGenerator> ivGenerator, std::shared_ptr<ActorRefBase> next,
                         std::shared_ptr<ActorRefBase> invalidationTarget, BlockBufferAllocator* allocator)
    : m_ivGenerator(std::move(ivGenerator)), m_next(std::move(next)),
      m_invalidationTarget(std::move(invalidationTarget)), m_allocator(allocator), m_slots(this)
{
}

CryptoStore::~CryptoStore() = default;

void CryptoStore::OnStart()
{
    SetConfig(LoadStageSettings(GetHost()->GetName(), Config::GetCryptoStoreSettings()));
}

void CryptoStore::OnStop()
{
    m_slots.AwaitIdle();
    CallableActorBase::OnStop();
}

void CryptoStore::Put(PutRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    EncryptPutRequest(request);
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Put, request);
}

void CryptoStore::Truncate(TruncateRequest* request)
{
    EncryptPutRequest(request);
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Truncate, request);
}

std::vector<Block> CryptoStore::Get(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    std::vector<Block> blocks = Await(GetCurrentPriority(), m_next, &BlockStoreBase::Get, request);
    try
    {
        Decrypt(blocks, request->fileId, request->cryptoKey);
    }
    catch (CryptoException& e)
    {
        AddExceptionDetails(e, request->fileId, request->blocks.begin, request->blocks.end);
        LOG_ERROR(GetLogger(), "Decrypt failed: ", ExceptionText(e));
        throw;
    }
    return blocks;
}

void CryptoStore::Delete(const FileId& fileId)
{
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Delete, fileId);
}

void CryptoStore::FlushAll()
{
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::FlushAll);
}

void CryptoStore::Flush(const VecINodeIds& fileIds)
{
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Flush, fileIds);
}

void CryptoStore::EncryptPutRequest(PutRequest* request)
{
    if (request->cryptoKey.empty())
        return;
    std::vector<Task> tasks;
    try
    {
        CheckKey(request->cryptoKey);
        EncryptUnsafe(request->blocks, request->cryptoKey, &tasks);
    }
    catch (CryptoException& e)
    {
        AwaitTasks(tasks);
        m_performance.concurrentEncrypts -= static_cast<int32_t>(tasks.size());
        if (!request->blocks.empty())
            AddExceptionDetails(e, request->fileId, request->blocks.front().id, request->blocks.back().id);
        else
            AddExceptionDetails(e, request->fileId);
        LOG_ERROR(GetLogger(), "Encrypt failed: ", ExceptionText(e));
        throw;
    }
    catch (...)
    {
        AwaitTasks(tasks);
        m_performance.concurrentEncrypts -= static_cast<int32_t>(tasks.size());
        throw;
    }
}

void CryptoStore::EncryptUnsafe(std::vector<Block>& blocks, const SecureString& key, std::vector<Task>* tasks)
{
    for (Block& block : blocks)
    {
        if (block.buffer.Size() < m_destageThreshold)
        {
            if (!block.buffer.IsEmpty())
                EncryptBlock(&block, key);
        }
        else
        {
            tasks->push_back(CryptoOpAsync(&block, key, CryptoOp::Encrypt));
        }
    }
    AwaitTasks(*tasks);
    std::vector<Task> pending = std::move(*tasks);
    tasks->clear();
    for (size_t i = 0; i < pending.size(); ++i)
    {
        // The rest stay counted until they are collected (or dropped on the failure path below).
        --m_performance.concurrentEncrypts;
        try
        {
            pending[i].future->Get();
        }
        catch (...)
        {
            m_performance.concurrentEncrypts -= static_cast<int32_t>(pending.size() - i - 1);
            throw;
        }
        m_performance.totalBytesEncrypted += pending[i].block->buffer.Size();
    }
}

void CryptoStore::EncryptBlock(Block* block, const SecureString& key)
{
    InProgress inProgress(m_performance.concurrentEncrypts);
    EncryptBlockInternal(m_cipher, m_ivGenerator->NextIV(), key, block, m_allocator);
    m_performance.totalBytesEncrypted += block->buffer.Size();
}

void CryptoStore::EncryptBlockInternal(const AESCipher& cipher, const std::string& iv, const SecureString& key,
                                       Block* block, BlockBufferAllocator* allocator)
{
    BlockBuffer output(block->buffer.Size(), allocator);
    AuxData aux = block->GetAuxData();
    aux[AuxKeys::IV] = iv;
    const AESCipher::Tag tag = cipher.Encrypt(block->buffer, &output, key, iv);
    aux[AuxKeys::TAG].assign(tag.begin(), tag.end());
    InjectBitFlips(&output);
    block->buffer = std::move(output);
    block->SetAuxData(aux);
}

void CryptoStore::Decrypt(std::vector<Block>& blocks, const FileId& fileId, const SecureString& key)
{
    if (key.empty())
        return;
    CheckKey(key);
    uint32_t lastAttempted = INVALID_BLOCK_ID;
    std::vector<Task> tasks;
    try
    {
        DecryptUnsafe(blocks, key, &tasks, &lastAttempted);
    }
    catch (const CryptoException&)
    {
        ++m_performance.totalDecryptFailures;
        if (m_invalidationTarget && lastAttempted != INVALID_BLOCK_ID)
            Async(GetCurrentPriority(), m_invalidationTarget, &BlockStoreInvalidate::Invalidate, fileId,
                  BlockInterval(lastAttempted, lastAttempted + 1), true);
        AwaitTasks(tasks);
        m_performance.concurrentDecrypts -= static_cast<int32_t>(tasks.size());
        throw;
    }
    catch (...)
    {
        AwaitTasks(tasks);
        m_performance.concurrentDecrypts -= static_cast<int32_t>(tasks.size());
        throw;
    }
}

void CryptoStore::DecryptUnsafe(std::vector<Block>& blocks, const SecureString& key, std::vector<Task>* tasks,
                                uint32_t* lastAttempted)
{
    for (Block& block : blocks)
    {
        const size_t size = block.buffer.Size();
        if (size >= m_destageThreshold)
        {
            tasks->push_back(CryptoOpAsync(&block, key, CryptoOp::Decrypt));
        }
        else if (size != 0)
        {
            *lastAttempted = block.id;
            InProgress inProgress(m_performance.concurrentDecrypts);
            if (DecryptBlockInternal(m_cipher, key, &block, m_decryptSettings, m_allocator))
                m_performance.totalBytesDecrypted += size;
        }
    }
    AwaitTasks(*tasks);
    std::vector<Task> pending = std::move(*tasks);
    tasks->clear();
    for (size_t i = 0; i < pending.size(); ++i)
    {
        *lastAttempted = pending[i].block->id;
        --m_performance.concurrentDecrypts;
        bool decrypted = false;
        try
        {
            decrypted = pending[i].future->Get();
        }
        catch (...)
        {
            m_performance.concurrentDecrypts -= static_cast<int32_t>(pending.size() - i - 1);
            throw;
        }
        if (decrypted)
            m_performance.totalBytesDecrypted += pending[i].block->buffer.Size();
    }
}

bool CryptoStore::DecryptBlockInternal(const AESCipher& cipher, const SecureString& key, Block* block,
                                       const DecryptSettings& settings, BlockBufferAllocator* allocator)
{
    const AuxData aux = block->GetAuxData();
    const auto iv = aux.find(AuxKeys::IV);
    const auto tag = aux.find(AuxKeys::TAG);
    if (iv == aux.end() && tag == aux.end())
        return false;
    if (iv == aux.end())
        VELOR_THROW(CryptoException("No iv found in the auxiliary data!"));
    if (tag == aux.end())
        VELOR_THROW(CryptoException("No tag found in the auxiliary data!"));

    const size_t size = block->buffer.Size();
    BlockBuffer output(size, allocator);
    // A failed decryption may leave bytes unwritten; with the ignore flag they go up, so they must not be
    // what the pool buffer held before (another file's data).
    if (settings.ignoreDecryptionErrors && size != 0)
        std::memset(output.MutableData(), 0, size);
    try
    {
        // AESCipher skips authentication for an empty tag: only the exact sizes may reach it.
        if (iv->second.size() != AESCipher::IV_SIZE || tag->second.size() != AESCipher::TAG_SIZE)
            VELOR_THROW(CryptoException("Invalid iv or tag in the auxiliary data"), iv->second.size(),
                        tag->second.size());
        cipher.Decrypt(block->buffer, &output, key, iv->second, tag->second);
    }
    catch (const CryptoException&)
    {
        LOG_WARNING(ProcessLogger(), "Failed to decrypt block ", block->id);
        const bool repaired =
            settings.bitFlipCorrection && ResolveBitFlip(cipher, &block->buffer, &output, key, iv->second, tag->second);
        if (!repaired && !settings.ignoreDecryptionErrors)
            throw;
        LOG_ERROR(ProcessLogger(), "Decryption failed! The data returned is unreliable!");
    }
    block->buffer = std::move(output);
    block->SetAuxData(aux);
    return true;
}

bool CryptoStore::ResolveBitFlip(const AESCipher& cipher, BasicMutableBuffer* ciphertext, BasicMutableBuffer* output,
                                 const SecureString& key, const std::string& iv, const std::string& tag)
{
    LOG_NOTICE(ProcessLogger(), "Trying to resolve bitflip");
    bool success = false;
    const size_t length = ciphertext->Size();
    if (const std::optional<size_t> position = GcmBitFlipLocator::Locate(key, iv, tag, ciphertext->ToMemRange()))
    {
        const size_t byte = *position / 8;
        const char mask = static_cast<char>(1u << (*position % 8));
        ciphertext->MutableData()[byte] ^= mask;
        try
        {
            cipher.Decrypt(*ciphertext, output, key, iv, tag);
            success = true;
            LOG_NOTICE(ProcessLogger(), "Success after attempt ", *position + 1, " of max ", 8 * length);
        }
        catch (const CryptoException&)
        {
            // Not the bit after all: put the ciphertext back. GCM decrypts in counter mode, so the output
            // of the confirming decryption differs from the failed one in exactly that bit too.
            ciphertext->MutableData()[byte] ^= mask;
            if (byte < output->Size())
                output->MutableData()[byte] ^= mask;
        }
    }
    LOG_NOTICE(ProcessLogger(), "Trying to resolve bitflip - success: ", success ? 1 : 0);
    return success;
}

CryptoStore::Task CryptoStore::CryptoOpAsync(Block* block, const SecureString& key, CryptoOp op)
{
    m_slots.AwaitSlot();
    if (op == CryptoOp::Decrypt)
        ++m_performance.concurrentDecrypts;
    else
        ++m_performance.concurrentEncrypts;
    // The task keeps its own copy of the key (wiped when the task goes) and of the decrypt settings.
    auto future = m_slots.Launch(
        [this, op, block, keyCopy = SecureString(key), settings = m_decryptSettings]() -> bool
        {
            if (op == CryptoOp::Encrypt)
            {
                EncryptBlockInternal(m_cipher, m_ivGenerator->NextIV(), keyCopy, block, m_allocator);
                return true;
            }
            return DecryptBlockInternal(m_cipher, keyCopy, block, settings, m_allocator);
        });
    return Task{std::move(future), block};
}

void CryptoStore::AwaitTasks(const std::vector<Task>& tasks) const
{
    std::vector<std::shared_ptr<FutureMessage>> futures;
    futures.reserve(tasks.size());
    for (const Task& task : tasks)
        futures.push_back(task.future);
    AwaitAll(futures.begin(), futures.end());
}

void CryptoStore::SetConfig(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        const std::string& name = setting.GetSettingName();
        if (name == "Concurrency")
            SetConcurrency(Config::GetUint32(setting));
        else if (name == "DestageThreshold")
            SetDestageThreshold(Config::GetUint32(setting));
        else if (name == "BitFlipCorrection")
            SetBitflipCorrection(Config::GetBool(setting));
        else if (name == "IgnoreDecryprionErrors")
            SetIgnoreDecryptionErrors(Config::GetBool(setting));
    }
}

Config::EffectiveConfigMap CryptoStore::GetVariableEffectiveConfig()
{
    Config::EffectiveConfigMap map;
    Config::ConfigManager::AddEffectiveConfig(&map, Config::CRYPTO_STORE_TARGET, "Concurrency",
                                              TupleElement(m_slots.GetConcurrency()), std::string("auto"));
    return map;
}

void CryptoStore::SetConcurrency(uint32_t n)
{
    if (m_slots.SetConcurrency(n))
        LOG_NOTICE(GetLogger(), "Concurrency set to ", m_slots.GetConcurrency());
}

void CryptoStore::SetDestageThreshold(uint32_t n)
{
    if (n == m_destageThreshold)
        return;
    m_destageThreshold = n;
    LOG_NOTICE(GetLogger(), "Destage threshold set to ", n);
}

void CryptoStore::SetBitflipCorrection(bool enabled)
{
    if (enabled == m_decryptSettings.bitFlipCorrection)
        return;
    m_decryptSettings.bitFlipCorrection = enabled;
    if (enabled)
        LOG_WARNING(GetLogger(), "Velor client configured to try to correct single bit flip errors!");
    else
        LOG_WARNING(GetLogger(),
                    "Velor client configured to not try to correct single bit flip errors (default behavior)!");
}

void CryptoStore::SetIgnoreDecryptionErrors(bool enabled)
{
    if (enabled == m_decryptSettings.ignoreDecryptionErrors)
        return;
    m_decryptSettings.ignoreDecryptionErrors = enabled;
    if (enabled)
        LOG_WARNING(GetLogger(), "Velor client configured to ignore errors!");
    else
        LOG_WARNING(GetLogger(), "Velor client configured to fail in case of decryption errors (default behavior)!");
}

} // namespace BlockStore
