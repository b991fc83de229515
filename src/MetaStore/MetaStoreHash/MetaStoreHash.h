#pragma once
// The hash stage, named "Hash", directly above the adapter: a 16-byte checksum of everything stored in
// partitions 0 to 100, kept in the same write as every batch, with a dirty flag.
//
//   checksum   XOR over the entries of MD5(stored key bytes) ^ MD5(stored value bytes)
//   record     key 02 65 01 08 00 "checksum" 00, value 0F 15 | 08 10 00 <16 bytes> | 02 01 (dirty) or 02 00
//   Open       start empty (the first Open only: a reopened store holds data): zero. Else by the record: Clean is
//   trusted; Dirty is recomputed and compared
//              ("Mismatched database checksum detected!" on a difference); Invalid ("Detected invalid
//              checksum key-value pair!") and Missing (reported from node version 1.25.0 on) are
//              recomputed. The result is stored dirty.
//   commit     each update folded by its old value (filled in by the adapter): put with old O: O, N; put
//              without: K, N; delete with old: K, O (a put whose bytes equal O's is skipped: its digests
//              cancel); then a dirty record with the running checksum joins every batch
//   Close      the record is stored clean
//
// A recalculation that fails ("Detected inconsistent local file index.") leaves no trusted checksum: the
// record is deleted and none is written until a later Open recomputes one, so a zero checksum is never
// stored as if it described the data. The corruption handler decides what follows each report; when it
// throws, Open fails. Reads pass the stage untouched. Driven by the store's thread; no locking.

#include "Common/Checksum/Md5Checksum.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStoreHash/IntegrityCheckData.h"
#include "MetaStore/MetaStoreHash/MetaStoreHashParams.h"

class MetaStoreHash : public MetaStoreStage, public MetaStoreUpdater, public StageAccessor, public MetaStoreHashControl
{
public:
    enum class DirtyChecksum : uint8_t
    {
        Clean = 0,
        Dirty = 1,
    };
    enum class ChecksumState : uint8_t
    {
        Clean = 0,
        Invalid = 1,
        Dirty = 2,
        Missing = 3,
    };

    static const BoxedKey CHECKSUM_KEY;
    static const ExecutableVersion::SemVer INTEGRITY_CHECK_CLIENT_VERSION;

    MetaStoreHash(const Logger* parent, MetaStoreHashParams params);

    void Create() override;
    void Open() override;
    void Close() override;

    void PrepareUpdates(const MetaStoreUpdatesList& updates) override;
    void CommitUpdates(const MetaStoreUpdatesList& updates) override;
    void Flush() override;
    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    IntegrityCheckData PerformIntegrityCheck() const override { return m_figures; }

    const Md5Digest& GetCurrentChecksum() const { return m_checksum; }
    // False after a recalculation failed at Open: no record is kept until one succeeds.
    bool IsChecksumTrusted() const { return m_trusted; }

    static BoxedValue MakeRecordValue(const Md5Digest& checksum, DirtyChecksum flag);
    // The checksum of one stored entry, and the check that a key is in the checksummed partitions.
    static void FoldEntry(const ConstTuple& key, const ConstTuple& value, Md5Digest& checksum);
    static bool InDataRange(const ConstBoxedKey& key);

    // The full recalculation over the stages below (what Open runs after an unclean exit); counted in
    // the figures. A failure while reading or hashing an entry is a MetadataCorruptedException.
    Md5Digest CalculateActualChecksum();

private:
    Md5Digest ValidateChecksum();
    ChecksumState GetChecksum(Md5Digest* persisted);
    Md5Digest HandleDirtyChecksum(const Md5Digest& persisted);
    // CalculateActualChecksum; a low-level failure is reported, the zero checksum taken and trust lost.
    Md5Digest CalculateGuarded();
    void StoreChecksum(const Md5Digest& checksum, DirtyChecksum flag);
    void DeleteChecksum();
    void ReportLowLevel(const std::exception& e);
    // Runs `work`; a corruption error it throws is reported as a low-level error (false).
    template <class F> bool ReportingLowLevel(F&& work);
    void ProcessUpdates(const MetaStoreUpdates& batch, Md5Digest& checksum, uint64_t* count) const;

    StageAccessor* m_accessorBelow = nullptr;
    MetaStoreUpdater* m_updaterBelow = nullptr;
    MetaStoreHashParams m_params;
    IntegrityCheckData m_figures;
    bool m_opened = false;
    bool m_trusted = true;
    Md5Digest m_checksum{};
};
