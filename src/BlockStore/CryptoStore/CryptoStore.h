#pragma once
// BlockStore::CryptoStore: the block-chain stage (actor "CryptoStore") that encrypts each block's data with
// AES-256-GCM on the way down and decrypts and verifies it on the way up. It sits below the compressor,
// so it sees compressed blocks.
//
//   Put / Truncate:  key empty -> blocks pass unchanged
//                    else each block with data: iv = IVGenerator::NextIV, data = Encrypt(key, iv),
//                    aux "iv" (12 bytes) and "tag" (16 bytes) replaced; then the next stage
//   Get:             next stage first; key empty -> blocks pass; else each block with "iv" and "tag" is
//                    decrypted into a pool buffer (aux stays); a block with neither passes as stored
//
// Blocks of at least "DestageThreshold" data bytes run as thread-pool tasks, at most "Concurrency" at once
// (StageTaskSlots); smaller ones inline on the actor's coroutine. A failed operation always waits for the
// tasks it started before the error goes on, so no task touches a request after its call returned.
//
// The key must be empty or 32 bytes: anything else is refused with CryptoException before any block is
// touched. A stored "iv" must be 12 bytes and "tag" 16 bytes (an empty tag would skip authentication):
// anything else is a block that does not verify.
//
// A block that does not verify: warning "Failed to decrypt block " id; with "BitFlipCorrection" the one
// flipped ciphertext bit is located from the tag (GcmBitFlipLocator: linear work, one confirming
// decryption); otherwise, without "IgnoreDecryprionErrors", the read fails: totalDecryptFailures + 1, a
// fire-and-forget Invalidate(file, [id, id + 1), true) to the invalidation target, "Decrypt failed: ..."
// at error level, CryptoException to the caller. With a repair or the ignore flag the block goes up and
// "Decryption failed! The data returned is unreliable!" is logged; bytes the failed decryption did not
// produce are zero, never another file's pool bytes.
//
// Debug condition "InjectBitFlip": after each encryption, the k-th consecutive true answer flips bit
// k mod 8 of ciphertext byte k div 8 (when 8 k is below the length).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/StageTaskSlots.h"
#include "BlockStore/CryptoStore/CryptoStoreControl.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "Crypto/AESCipher.h"

class IVGenerator;

namespace BlockStore
{

class CryptoStore : public CallableActor<BlockStoreBase, CryptoStoreControl, Config::Configurable>
{
public:
    static constexpr const char* ACTOR_NAME = "CryptoStore";

    enum class CryptoOp : uint8_t
    {
        Encrypt = 0,
        Decrypt = 1,
    };

    struct DecryptSettings
    {
        bool bitFlipCorrection = false;
        bool ignoreDecryptionErrors = false;
    };

    CryptoStore(std::shared_ptr<IVGenerator> ivGenerator, std::shared_ptr<ActorRefBase> next,
                std::shared_ptr<ActorRefBase> invalidationTarget, BlockBufferAllocator* allocator);
    ~CryptoStore() override;

    // BlockStoreBase
    void Put(PutRequest* request) override;
    std::vector<Block> Get(GetRequest* request) override;
    void Truncate(TruncateRequest* request) override;
    void Delete(const FileId& fileId) override;
    void FlushAll() override;
    void Flush(const VecINodeIds& fileIds) override;

    void OnStart() override;
    void OnStop() override;

    // CryptoStoreControl
    CryptoPerformance GetPerformance() const override { return m_performance; }

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override { return {}; }

    // Repairs one flipped bit of `ciphertext` in place so that it verifies against `tag`, decrypting into
    // `output`; false (ciphertext unchanged) when no single bit does. Logs "Trying to resolve bitflip",
    // "Success after attempt N of max 8*len" (N = 8 * byte + bit + 1) and
    // "Trying to resolve bitflip - success: 0|1" through the process-wide logger.
    static bool ResolveBitFlip(const AESCipher& cipher, BasicMutableBuffer* ciphertext, BasicMutableBuffer* output,
                               const SecureString& key, const std::string& iv, const std::string& tag);

    uint32_t GetConcurrency() const { return m_slots.GetConcurrency(); }
    uint32_t GetDestageThreshold() const { return m_destageThreshold; }
    const DecryptSettings& GetDecryptSettings() const { return m_decryptSettings; }

private:
    using TaskFuture = std::shared_ptr<Future<bool>>;
    struct Task
    {
        TaskFuture future;
        Block* block;
    };

    void EncryptPutRequest(PutRequest* request);
    void EncryptUnsafe(std::vector<Block>& blocks, const SecureString& key, std::vector<Task>* tasks);
    void EncryptBlock(Block* block, const SecureString& key);
    static void EncryptBlockInternal(const AESCipher& cipher, const std::string& iv, const SecureString& key,
                                     Block* block, BlockBufferAllocator* allocator);
    void Decrypt(std::vector<Block>& blocks, const FileId& fileId, const SecureString& key);
    void DecryptUnsafe(std::vector<Block>& blocks, const SecureString& key, std::vector<Task>* tasks,
                       uint32_t* lastAttempted);
    static bool DecryptBlockInternal(const AESCipher& cipher, const SecureString& key, Block* block,
                                     const DecryptSettings& settings, BlockBufferAllocator* allocator);
    Task CryptoOpAsync(Block* block, const SecureString& key, CryptoOp op);
    void AwaitTasks(const std::vector<Task>& tasks) const;

    void SetConcurrency(uint32_t n);
    void SetDestageThreshold(uint32_t n);
    void SetBitflipCorrection(bool enabled);
    void SetIgnoreDecryptionErrors(bool enabled);

    CryptoPerformance m_performance;
    std::shared_ptr<IVGenerator> m_ivGenerator;
    std::shared_ptr<ActorRefBase> m_next;
    std::shared_ptr<ActorRefBase> m_invalidationTarget;
    BlockBufferAllocator* m_allocator;
    AESCipher m_cipher;
    StageTaskSlots m_slots;
    uint32_t m_destageThreshold = 0;
    DecryptSettings m_decryptSettings;
};

} // namespace BlockStore
