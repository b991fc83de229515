#pragma once
// A KeyStore wrapper that keeps a 16-byte checksum of the whole content (XOR over every entry of
// MD5(key) ^ MD5(value)) and persists it with a dirty flag in a record inside the wrapped store, in the
// same commit as the data:
//
//   record key   (checksumKeyPrefix : u8, 0 : u8)
//   record value (checksum : 16-byte byte string, dirty : u8 0 clean / 1 dirty)
//
//   open:  startEmpty -> zero checksum
//          clean record -> trusted;   dirty / missing / malformed record -> full scan and compare
//          then the record is stored dirty
//   commit: checksum updated from the old values the callers give, record rewritten dirty
//   destructor (orderly close): record stored clean
//
// Inconsistencies go to the owner's corruption handler; the store never repairs data itself.
// No lock: one owner calls it at a time, and commits must not overlap.

#include <memory>

#include "Common/Checksum/Md5Checksum.h"
#include "Common/Logger/Logger.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "KeyStore/Common/TupleRange.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreParams.h"

namespace V3
{
class ConsistentKeyStore : public ConsistentKeyStoreBase, private Logger
{
public:
    using Checksum = Md5Digest;

    enum class DirtyChecksum : uint8_t
    {
        Clean = 0,
        Dirty = 1,
    };

    static const ExecutableVersion::SemVer INTEGRITY_CHECK_CLIENT_VERSION;

    explicit ConsistentKeyStore(ConsistentKeyStoreParams params);
    ~ConsistentKeyStore() override;

    void Put(MemRange key, MemRange value, OptionalValue oldValue) override;
    MemRange Get(MemRange key, MutableBufferBase* out) const override;
    void Delete(MemRange key, MemRange oldValue) override;
    bool Exists(MemRange key) const override;
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range) override;
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range) override;
    std::shared_ptr<ConsistentWriteBatchBase> CreateWriteBatch() override;
    void CommitWrites(std::shared_ptr<ConsistentWriteBatchBase> batch) override;
    void Flush() override;
    std::shared_ptr<const KeyComparator> GetComparator() override;
    ConsistentKeyStoreData GetData() const override;
    void Backup(const boost::filesystem::path& target) override;
    void DisableBackup() override;

    const Checksum& GetCurrentChecksum() const { return m_checksum; }
    ConstTuple GetChecksumKey() const { return m_checksumKey; }

private:
    enum class Outcome
    {
        Clean,
        Dirty,
        Missing,
        Invalid,
    };

    Checksum ValidateChecksum();
    Outcome GetChecksum(Checksum* persisted);
    Checksum HandleDirtyChecksum(const Checksum& persisted);
    Checksum CalculateActualChecksum();
    // CalculateActualChecksum, with a low-level failure reported and the zero checksum adopted.
    Checksum CalculateGuarded();
    void StoreChecksum(const Checksum& checksum, DirtyChecksum flag);
    Tuple MakeRecordValue(const Checksum& checksum, DirtyChecksum flag) const;
    void ReportLowLevel(const std::exception& e);

    ConsistentKeyStoreParams m_params;
    Tuple m_checksumKey;
    TupleRange m_wholeRange;
    Checksum m_checksum{};
    mutable ConsistentKeyStoreData m_data;
};
} // namespace V3
