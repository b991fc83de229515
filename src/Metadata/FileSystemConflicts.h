#pragma once
// FileSystemConflicts: the resolver of path-space conflicts (forward records) of formats V6 and later.
//
// The metadata store hands it two conflicting transactions, ours (local) and theirs (another node's), when
// both wrote a forward key. Each side is classified by its whole transaction (one Put: a creation; one
// Delete: a deletion; one of each: a move; anything else: none) and the pair by both:
//
//   PutPut        same entry (id, type, target): their record, shared if either side shared it;
//                 else their Put, and ours again under its name + "_conflicted"
//   PutDelete     different entries: every Put of both sides; same entry: the default rule
//   MovePut       different entries: every Put; both wrote the key: as PutPut, with each side's Delete;
//                 else their side whole (our shared marks carried over), our other keys deleted
//   MoveDelete    different entries: the mover whole; same entry: the deleter whole, the mover's other
//                 keys deleted
//   MoveMove      the trivial, crossed, same-destination and swapped-source cases, else their side
//   DeleteDelete, other: the default rule: a side that deletes (theirs on a tie) wins whole, the loser's
//                 non-conflicting keys are deleted
//
// The result is a list of transactions the store commits in order; an empty list declines. Updates the
// resolver builds carry Version::Zero; copied ones keep theirs. A Delete update must carry the deleted
// record's previous value as its value (the store's synchronizer provides it); an empty or unreadable one
// names no entry and so counts as a different entry. Decryption failures ("HMAC mismatch.", missing keys)
// propagate: the store decides what a failed resolution does. Logger "Conflicts.FileSystem".

#include <optional>
#include <string>
#include <vector>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

class FileSystemConflictsBase : public Logger, public ResolutionStrategy
{
public:
    enum class Operation : uint8_t
    {
        None = 0,
        Put = 1,
        Move = 2,
        Delete = 3,
    };
    enum class ConflictType : uint32_t
    {
        PutPut = 0,
        MovePut = 1,
        PutDelete = 2,
        MoveMove = 3,
        MoveDelete = 4,
        DeleteDelete = 5,
        Other = 6,
    };
    struct DetectedConflict
    {
        ConflictType type = ConflictType::Other;
        Operation ourOperation = Operation::None;
        Operation theirOperation = Operation::None;
    };
    enum class MovePathComparison : uint8_t
    {
        SameSource = 0,
        OurSourceTheirDestination = 1,
        OurDestinationTheirSource = 2,
        SameDestination = 3,
    };
    struct NameConflict
    {
        KeyValueUpdate ourPut;
        KeyValueUpdate theirPut;
        std::optional<KeyValueUpdate> ourCompanion;
        std::optional<KeyValueUpdate> theirCompanion;
    };
    enum class Side : uint8_t
    {
        Ours = 0,
        Theirs = 1,
    };

    FileSystemConflictsBase(FsCryptoContextBase* crypto, const NodeKvHelper* nodeKv);

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    ConflictKeyFilter GetFilter() const override;
    virtual void ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent, EntryKey* entry,
                                   std::string* name, std::string* linkTarget) const = 0;
    virtual KeyValue Rename(const ConstTuple& key, const ConstTuple& value) const = 0;

    static DetectedConflict DetectConflictType(const KeyValueUpdates& ours, const KeyValueUpdates& theirs);
    static bool IsSameMovePath(const TransactionConflictsProvider& provider, MovePathComparison comparison);
    static Side FindWinningSide(const TransactionConflictsProvider& provider);

protected:
    // The entry an update names: the file id of its forward value; nil for an empty or unreadable value.
    FileId EntryOf(const KeyValueUpdate& update) const;
    bool IsSameSourceEntry(const TransactionConflictsProvider& provider) const;
    bool IsTrivialMoveConflict(const TransactionConflictsProvider& provider) const;
    bool IsTrivialMoveDeleteConflict(const TransactionConflictsProvider& provider) const;
    bool IsTrivialMovePutConflict(const TransactionConflictsProvider& provider) const;
    bool IsTrivialPutDeleteConflict(const TransactionConflictsProvider& provider) const;
    static void DeleteKeyValueOperation(KeyValue&& kv, ResolvedTransactions* result);
    static void KeepPutOperation(const KeyValueUpdates& updates, ResolvedTransactions* result);

    ResolvedTransactions ResolvePutPutConflict(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMovePutConflict(Operation theirs, const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMoveMoveConflict(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMoveDeleteConflict(Operation ours, const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveDefault(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveTrivialPutDeleteConflict(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveTrivialMovePutConflict(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMovePutConflictingNames(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveTrivialMoveConflict(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMoveConflictSrcAndDst(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMoveToSameDestination(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveMoveDstWithMoveSrcConflict(const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveTrivialMoveDeleteConflict(Operation ours,
                                                          const TransactionConflictsProvider& provider) const;
    ResolvedTransactions ResolveConflictingNames(const NameConflict& conflict) const;
    KeyValue HandleCaseDifference(const Conflict& conflict) const;
    void GetWinningTransaction(const TransactionConflictsProvider& provider, KeyValueUpdates* winning,
                               KeyValueUpdates* losing) const;
    void EnsureShareFlagCarriedToFwdKey(const KeyValueUpdate& ours, KeyValueUpdate* theirs) const;

    FsCryptoContextBase* m_crypto;
    const NodeKvHelper* m_nodeKv;
};

class FileSystemConflicts : public FileSystemConflictsBase
{
public:
    FileSystemConflicts(FsCryptoContextBase* crypto, const NodeKvHelper* nodeKv);

    void ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent, EntryKey* entry,
                           std::string* name, std::string* linkTarget) const override;
    void ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent, EntryKey* entry,
                           std::optional<SecureString>* bwdKey, std::string* name, std::string* linkTarget) const;
    KeyValue Rename(const ConstTuple& key, const ConstTuple& value) const override;
    static SecureString GetBwdCryptoKey(const std::optional<SecureString>& bwdKey, const EntryKey& entry);
    KeyValue CreatePathKeyValue(const FileId& parent, const EntryKey& entry, const std::optional<SecureString>& bwdKey,
                                const std::string& name, const std::string& linkTarget) const;

private:
    const NodeKvHelper::FwdBaseV6Plus& Fwd() const;
};
