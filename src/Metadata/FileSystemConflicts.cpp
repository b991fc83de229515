#include "Metadata/FileSystemConflicts.h"

#include <algorithm>
#include <cctype>

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/CryptoException.h"

namespace
{
bool IsPut(const KeyValueUpdate& update)
{
    return update.operation == KeyStoreOperation::Put;
}

std::optional<KeyValueUpdate> FirstPut(const KeyValueUpdates& updates)
{
    for (const auto& u : updates)
        if (IsPut(u))
            return u;
    return std::nullopt;
}

std::optional<KeyValueUpdate> FirstDelete(const KeyValueUpdates& updates)
{
    for (const auto& u : updates)
        if (!IsPut(u))
            return u;
    return std::nullopt;
}

bool HasDelete(const KeyValueUpdates& updates)
{
    return FirstDelete(updates).has_value();
}

KeyValueUpdate MakePut(KeyValue&& kv)
{
    return KeyValueUpdate{KeyStoreOperation::Put, std::move(kv), Version::Zero};
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool SameBytes(const MemRange& a, const MemRange& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}
} // namespace

FileSystemConflictsBase::FileSystemConflictsBase(FsCryptoContextBase* crypto, const NodeKvHelper* nodeKv)
    : Logger("Conflicts.FileSystem"), m_crypto(crypto), m_nodeKv(nodeKv)
{
}

ConflictKeyFilter FileSystemConflictsBase::GetFilter() const
{
    return [](const ConstTuple& key) { return NodeKvHelper::FwdBase::CheckKey(key); };
}

ResolvedTransactions FileSystemConflictsBase::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    for (const Conflict& conflict : provider.GetConflicts())
        if (!NodeKvHelper::FwdBase::CheckKey(conflict.ours.keyValue.key))
            return {};
    const DetectedConflict detected = DetectConflictType(provider.GetOurUpdates(TransactionConflictsProvider::All),
                                                         provider.GetTheirUpdates(TransactionConflictsProvider::All));
    switch (detected.type)
    {
    case ConflictType::PutPut:
        return ResolvePutPutConflict(provider);
    case ConflictType::MovePut:
        return ResolveMovePutConflict(detected.theirOperation, provider);
    case ConflictType::PutDelete:
    {
        auto result = ResolveTrivialPutDeleteConflict(provider);
        return result.empty() ? ResolveDefault(provider) : result;
    }
    case ConflictType::MoveMove:
        return ResolveMoveMoveConflict(provider);
    case ConflictType::MoveDelete:
        return ResolveMoveDeleteConflict(detected.ourOperation, provider);
    default:
        return ResolveDefault(provider);
    }
}

FileSystemConflictsBase::DetectedConflict FileSystemConflictsBase::DetectConflictType(const KeyValueUpdates& ours,
                                                                                      const KeyValueUpdates& theirs)
{
    const auto classify = [](const KeyValueUpdates& updates)
    {
        bool put = false, del = false;
        for (const auto& u : updates)
        {
            bool& seen = IsPut(u) ? put : del;
            if (seen)
                return Operation::None;
            seen = true;
        }
        if (put && del)
            return Operation::Move;
        if (put)
            return Operation::Put;
        if (del)
            return Operation::Delete;
        return Operation::None;
    };
    DetectedConflict d;
    d.ourOperation = classify(ours);
    d.theirOperation = classify(theirs);
    const auto pair = [&](Operation a, Operation b)
    { return (d.ourOperation == a && d.theirOperation == b) || (d.ourOperation == b && d.theirOperation == a); };
    if (d.ourOperation == Operation::None || d.theirOperation == Operation::None)
        d.type = ConflictType::Other;
    else if (pair(Operation::Put, Operation::Put))
        d.type = ConflictType::PutPut;
    else if (pair(Operation::Move, Operation::Put))
        d.type = ConflictType::MovePut;
    else if (pair(Operation::Put, Operation::Delete))
        d.type = ConflictType::PutDelete;
    else if (pair(Operation::Move, Operation::Move))
        d.type = ConflictType::MoveMove;
    else if (pair(Operation::Move, Operation::Delete))
        d.type = ConflictType::MoveDelete;
    else
        d.type = ConflictType::DeleteDelete;
    return d;
}

FileId FileSystemConflictsBase::EntryOf(const KeyValueUpdate& update) const
{
    // A Delete carries the deleted record's previous value; an empty or unreadable one names no entry.
    if (update.keyValue.value.IsEmpty())
        return FileId();
    try
    {
        return m_nodeKv->Fwd().ParseINodeId(update.keyValue.value);
    }
    catch (const std::exception&)
    {
        return FileId();
    }
}

bool FileSystemConflictsBase::IsSameMovePath(const TransactionConflictsProvider& provider,
                                             MovePathComparison comparison)
{
    const auto ours = provider.GetOurUpdates(TransactionConflictsProvider::All);
    const auto theirs = provider.GetTheirUpdates(TransactionConflictsProvider::All);
    const bool ourDelete =
        comparison == MovePathComparison::SameSource || comparison == MovePathComparison::OurSourceTheirDestination;
    const bool theirDelete =
        comparison == MovePathComparison::SameSource || comparison == MovePathComparison::OurDestinationTheirSource;
    const auto a = ourDelete ? FirstDelete(ours) : FirstPut(ours);
    const auto b = theirDelete ? FirstDelete(theirs) : FirstPut(theirs);
    if (!a || !b)
        return false;
    return a->keyValue.key.Compare(b->keyValue.key) == 0;
}

bool FileSystemConflictsBase::IsSameSourceEntry(const TransactionConflictsProvider& provider) const
{
    const auto a = FirstDelete(provider.GetOurUpdates(TransactionConflictsProvider::All));
    const auto b = FirstDelete(provider.GetTheirUpdates(TransactionConflictsProvider::All));
    if (!a || !b)
        return false;
    const FileId x = EntryOf(*a), y = EntryOf(*b);
    return !x.IsNil() && x == y;
}

namespace
{
bool DifferentEntries(const FileId& a, const FileId& b)
{
    return a.IsNil() || b.IsNil() || a != b;
}
} // namespace

bool FileSystemConflictsBase::IsTrivialMoveDeleteConflict(const TransactionConflictsProvider& provider) const
{
    const auto conflicts = provider.GetConflicts();
    return DifferentEntries(EntryOf(conflicts.front().ours), EntryOf(conflicts.front().theirs));
}

bool FileSystemConflictsBase::IsTrivialPutDeleteConflict(const TransactionConflictsProvider& provider) const
{
    return IsTrivialMoveDeleteConflict(provider);
}

bool FileSystemConflictsBase::IsTrivialMovePutConflict(const TransactionConflictsProvider& provider) const
{
    const auto conflicts = provider.GetConflicts();
    const Conflict& first = conflicts.front();
    if (IsPut(first.ours) && IsPut(first.theirs))
        return false;
    return DifferentEntries(EntryOf(first.ours), EntryOf(first.theirs));
}

bool FileSystemConflictsBase::IsTrivialMoveConflict(const TransactionConflictsProvider& provider) const
{
    const auto conflicts = provider.GetConflicts();
    const Conflict& first = conflicts.front();
    if (!DifferentEntries(EntryOf(first.ours), EntryOf(first.theirs)))
        return false;
    if (IsSameMovePath(provider, MovePathComparison::SameDestination))
        return false;
    return IsSameMovePath(provider, MovePathComparison::SameSource) ||
           IsSameMovePath(provider, MovePathComparison::OurSourceTheirDestination) ==
               IsSameMovePath(provider, MovePathComparison::OurDestinationTheirSource);
}

FileSystemConflictsBase::Side FileSystemConflictsBase::FindWinningSide(const TransactionConflictsProvider& provider)
{
    if (HasDelete(provider.GetOurUpdates(TransactionConflictsProvider::All)) &&
        !HasDelete(provider.GetTheirUpdates(TransactionConflictsProvider::All)))
        return Side::Ours;
    return Side::Theirs;
}

void FileSystemConflictsBase::DeleteKeyValueOperation(KeyValue&& kv, ResolvedTransactions* result)
{
    result->push_back({KeyValueUpdate{KeyStoreOperation::Delete, std::move(kv), Version::Zero}});
}

void FileSystemConflictsBase::KeepPutOperation(const KeyValueUpdates& updates, ResolvedTransactions* result)
{
    for (const auto& u : updates)
        if (IsPut(u))
            result->push_back({u});
}

// ---- building blocks ---------------------------------------------------------------------------------------

KeyValue FileSystemConflictsBase::HandleCaseDifference(const Conflict& conflict) const
{
    if (!IsPut(conflict.ours) || !IsPut(conflict.theirs))
        return KeyValue();
    FileId parent;
    EntryKey ours, theirs;
    std::string name, ourTarget, theirTarget;
    ParsePathKeyValue(conflict.ours.keyValue.key, conflict.ours.keyValue.value, &parent, &ours, &name, &ourTarget);
    ParsePathKeyValue(conflict.theirs.keyValue.key, conflict.theirs.keyValue.value, &parent, &theirs, &name,
                      &theirTarget);
    if (ours.fileId != theirs.fileId || ours.type != theirs.type || Lower(ourTarget) != Lower(theirTarget))
        return KeyValue();
    Tuple value(conflict.theirs.keyValue.value);
    m_nodeKv->Fwd().SetShared(&value, ours.shared || theirs.shared);
    LOG_INFO(*this, "Using their value in incidental conflict for ", conflict.theirs.keyValue.key.ToPrettyString());
    return KeyValue(Tuple(conflict.theirs.keyValue.key), std::move(value));
}

ResolvedTransactions FileSystemConflictsBase::ResolveConflictingNames(const NameConflict& conflict) const
{
    ResolvedTransactions result(2);
    result[0].push_back(MakePut(KeyValue(conflict.theirPut.keyValue)));
    if (conflict.theirCompanion)
        result[0].push_back(*conflict.theirCompanion);
    result[1].push_back(MakePut(Rename(conflict.ourPut.keyValue.key, conflict.ourPut.keyValue.value)));
    if (conflict.ourCompanion)
        result[1].push_back(*conflict.ourCompanion);
    LOG_INFO(*this, "Resolved conflicting names by creating _conflicted entry");
    return result;
}

void FileSystemConflictsBase::EnsureShareFlagCarriedToFwdKey(const KeyValueUpdate& ours, KeyValueUpdate* theirs) const
{
    if (!IsPut(ours) || !IsPut(*theirs) || !NodeKvHelper::FwdBase::CheckKey(ours.keyValue.key) ||
        !NodeKvHelper::FwdBase::CheckKey(theirs->keyValue.key))
        return;
    const FileId a = EntryOf(ours), b = EntryOf(*theirs);
    if (a.IsNil() || a != b || !m_nodeKv->Fwd().ParseShared(ours.keyValue.value))
        return;
    Tuple value(theirs->keyValue.value);
    m_nodeKv->Fwd().SetShared(&value, true);
    *theirs = KeyValueUpdate{KeyStoreOperation::Put, KeyValue(Tuple(theirs->keyValue.key), std::move(value)),
                             theirs->version};
    LOG_INFO(*this, "On detected conflict transfering shared flag on winning side: ", theirs->ToPrettyString());
}

void FileSystemConflictsBase::GetWinningTransaction(const TransactionConflictsProvider& provider,
                                                    KeyValueUpdates* winning, KeyValueUpdates* losing) const
{
    const auto conflicts = provider.GetConflicts();
    if (FindWinningSide(provider) == Side::Ours)
    {
        *winning = provider.GetOurUpdates(TransactionConflictsProvider::All);
        *losing = provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting);
        LOG_INFO(*this, "Resolved default conflict by using our side: ",
                 conflicts.empty() ? std::string() : conflicts.front().ours.ToPrettyString());
    }
    else
    {
        *losing = provider.GetOurUpdates(TransactionConflictsProvider::NonConflicting);
        *winning = provider.GetTheirUpdates(TransactionConflictsProvider::All);
        LOG_INFO(*this, "Resolved default conflict by using their side: ",
                 conflicts.empty() ? std::string() : conflicts.front().theirs.ToPrettyString());
    }
}

ResolvedTransactions FileSystemConflictsBase::ResolveDefault(const TransactionConflictsProvider& provider) const
{
    KeyValueUpdates winning, losing;
    GetWinningTransaction(provider, &winning, &losing);
    ResolvedTransactions result{winning};
    for (auto& u : losing)
        DeleteKeyValueOperation(std::move(u.keyValue), &result);
    return result;
}

// ---- rules -------------------------------------------------------------------------------------------------

ResolvedTransactions FileSystemConflictsBase::ResolvePutPutConflict(const TransactionConflictsProvider& provider) const
{
    const auto conflicts = provider.GetConflicts();
    KeyValue same = HandleCaseDifference(conflicts.front());
    if (!same.key.IsEmpty())
        return {{MakePut(std::move(same))}};
    return ResolveConflictingNames(NameConflict{conflicts.front().ours, conflicts.front().theirs, {}, {}});
}

ResolvedTransactions
FileSystemConflictsBase::ResolveTrivialPutDeleteConflict(const TransactionConflictsProvider& provider) const
{
    if (!IsTrivialPutDeleteConflict(provider))
        return {};
    ResolvedTransactions result;
    KeepPutOperation(provider.GetOurUpdates(TransactionConflictsProvider::All), &result);
    KeepPutOperation(provider.GetTheirUpdates(TransactionConflictsProvider::All), &result);
    LOG_INFO(*this, "Resolved trivial put-delete conflict by keeping updates from sides");
    return result;
}

ResolvedTransactions
FileSystemConflictsBase::ResolveTrivialMovePutConflict(const TransactionConflictsProvider& provider) const
{
    if (!IsTrivialMovePutConflict(provider))
        return {};
    ResolvedTransactions result;
    KeepPutOperation(provider.GetOurUpdates(TransactionConflictsProvider::All), &result);
    KeepPutOperation(provider.GetTheirUpdates(TransactionConflictsProvider::All), &result);
    LOG_INFO(*this, "Resolved trivial move-put conflict by keeping updates from sides");
    return result;
}

ResolvedTransactions
FileSystemConflictsBase::ResolveMovePutConflictingNames(const TransactionConflictsProvider& provider) const
{
    const auto conflicts = provider.GetConflicts();
    const Conflict& first = conflicts.front();
    if (!IsPut(first.ours) || !IsPut(first.theirs))
        return {};
    const auto ourDelete = FirstDelete(provider.GetOurUpdates(TransactionConflictsProvider::NonConflicting));
    const auto theirDelete = FirstDelete(provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting));
    const FileId a = EntryOf(first.ours), b = EntryOf(first.theirs);
    if (!a.IsNil() && a == b)
    {
        KeyValue same = HandleCaseDifference(first);
        // The same entry, but of another type or target on each side: no record to keep as it is, so one
        // side wins whole rather than writing an empty key.
        if (same.key.IsEmpty())
            return ResolveDefault(provider);
        KeyValueUpdates transaction{MakePut(std::move(same))};
        if (ourDelete)
            transaction.push_back(*ourDelete);
        else if (theirDelete)
            transaction.push_back(*theirDelete);
        LOG_INFO(*this, "Resolved a move-put same id conflict by keeping ",
                 ourDelete ? "our delete." : "their delete.");
        return {transaction};
    }
    return ResolveConflictingNames(NameConflict{first.ours, first.theirs, ourDelete, theirDelete});
}

ResolvedTransactions FileSystemConflictsBase::ResolveMovePutConflict(Operation theirs,
                                                                     const TransactionConflictsProvider& provider) const
{
    auto result = ResolveTrivialMovePutConflict(provider);
    if (!result.empty())
        return result;
    result = ResolveMovePutConflictingNames(provider);
    if (!result.empty())
        return result;
    KeyValueUpdates their = provider.GetTheirUpdates(TransactionConflictsProvider::All);
    const KeyValueUpdates ours = provider.GetOurUpdates(TransactionConflictsProvider::All);
    for (auto& t : their)
        for (const auto& o : ours)
            EnsureShareFlagCarriedToFwdKey(o, &t);
    result.push_back(std::move(their));
    for (auto& u : provider.GetOurUpdates(TransactionConflictsProvider::NonConflicting))
        DeleteKeyValueOperation(std::move(u.keyValue), &result);
    LOG_INFO(*this, "Resolved move-put conflict by getting their updates (winning operation is ",
             theirs == Operation::Move ? "move" : "put", ").");
    return result;
}

ResolvedTransactions
FileSystemConflictsBase::ResolveTrivialMoveDeleteConflict(Operation ours,
                                                          const TransactionConflictsProvider& provider) const
{
    if (!IsTrivialMoveDeleteConflict(provider))
        return {};
    LOG_DEBUG(*this, "Resolved a trivial move-delete conflict by keeping the move updates");
    return {ours == Operation::Move ? provider.GetOurUpdates(TransactionConflictsProvider::All)
                                    : provider.GetTheirUpdates(TransactionConflictsProvider::All)};
}

ResolvedTransactions
FileSystemConflictsBase::ResolveMoveDeleteConflict(Operation ours, const TransactionConflictsProvider& provider) const
{
    auto result = ResolveTrivialMoveDeleteConflict(ours, provider);
    if (!result.empty())
        return result;
    const bool weDelete = ours == Operation::Delete;
    result.push_back(weDelete ? provider.GetOurUpdates(TransactionConflictsProvider::All)
                              : provider.GetTheirUpdates(TransactionConflictsProvider::All));
    for (auto& u : weDelete ? provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting)
                            : provider.GetOurUpdates(TransactionConflictsProvider::NonConflicting))
        DeleteKeyValueOperation(std::move(u.keyValue), &result);
    LOG_INFO(*this, "Resolved move-delete conflict by deleting (winning side is ", weDelete ? "ours" : "theirs", ").");
    return result;
}

ResolvedTransactions
FileSystemConflictsBase::ResolveTrivialMoveConflict(const TransactionConflictsProvider& provider) const
{
    if (!IsTrivialMoveConflict(provider))
        return {};
    const auto ours = provider.GetOurUpdates(TransactionConflictsProvider::All);
    const auto theirs = provider.GetTheirUpdates(TransactionConflictsProvider::All);
    ResolvedTransactions result{{*FirstPut(ours)}};
    KeyValueUpdates second;
    if (provider.GetConflicts().size() == 1)
        second.push_back(*FirstDelete(theirs));
    second.push_back(*FirstPut(theirs));
    result.push_back(std::move(second));
    LOG_INFO(*this, "Resolved a trivial move conflict by keeping updates from both sides");
    return result;
}

ResolvedTransactions
FileSystemConflictsBase::ResolveMoveConflictSrcAndDst(const TransactionConflictsProvider& provider) const
{
    const auto conflicts = provider.GetConflicts();
    const bool firstIsDelete = !IsPut(conflicts[0].ours);
    const Conflict& put = firstIsDelete ? conflicts[1] : conflicts[0];
    const Conflict& del = firstIsDelete ? conflicts[0] : conflicts[1];
    KeyValue same = HandleCaseDifference(put);
    if (!same.key.IsEmpty())
        return {{MakePut(std::move(same)), del.ours}};
    if (IsPut(conflicts[0].ours) == IsPut(conflicts[0].theirs))
        return ResolveConflictingNames(NameConflict{put.ours, put.theirs, del.ours, del.theirs});
    LOG_INFO(*this, "Resolved move conflict using their side.");
    return {provider.GetTheirUpdates(TransactionConflictsProvider::All)};
}

ResolvedTransactions
FileSystemConflictsBase::ResolveMoveToSameDestination(const TransactionConflictsProvider& provider) const
{
    if (!IsSameMovePath(provider, MovePathComparison::SameDestination))
        return {};
    const auto conflicts = provider.GetConflicts();
    const auto ourDelete = FirstDelete(provider.GetOurUpdates(TransactionConflictsProvider::NonConflicting));
    const auto theirDelete = FirstDelete(provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting));
    if (!IsSameSourceEntry(provider))
        return ResolveConflictingNames(
            NameConflict{conflicts.front().ours, conflicts.front().theirs, ourDelete, theirDelete});
    KeyValue same = HandleCaseDifference(conflicts.front());
    if (!same.key.IsEmpty())
    {
        KeyValueUpdates first{MakePut(std::move(same))};
        if (theirDelete)
            first.push_back(*theirDelete);
        ResolvedTransactions result{first};
        if (ourDelete)
            result.push_back({*ourDelete});
        LOG_INFO(*this,
                 "Resolved move conflict (to same target) by using both sides and incidental conflict resolution");
        return result;
    }
    LOG_INFO(*this, "Resolved move conflict (to same target) by getting their updates");
    return {provider.GetTheirUpdates(TransactionConflictsProvider::All)};
}

ResolvedTransactions
FileSystemConflictsBase::ResolveMoveDstWithMoveSrcConflict(const TransactionConflictsProvider& provider) const
{
    if (IsSameSourceEntry(provider) || IsSameMovePath(provider, MovePathComparison::SameSource) ||
        IsSameMovePath(provider, MovePathComparison::SameDestination))
        return {};
    const auto ours = provider.GetOurUpdates(TransactionConflictsProvider::All);
    const auto theirs = provider.GetTheirUpdates(TransactionConflictsProvider::All);
    KeyValueUpdates our{*FirstPut(ours)};
    if (IsSameMovePath(provider, MovePathComparison::OurDestinationTheirSource))
        our.push_back(*FirstDelete(ours));
    KeyValueUpdates their{*FirstPut(theirs)};
    if (IsSameMovePath(provider, MovePathComparison::OurSourceTheirDestination))
        their.push_back(*FirstDelete(theirs));
    LOG_INFO(*this, "Resolved move conflict (different source and destination, but with equal our src and their dst "
                    "or vice versa)");
    return {our, their};
}

ResolvedTransactions
FileSystemConflictsBase::ResolveMoveMoveConflict(const TransactionConflictsProvider& provider) const
{
    auto result = ResolveTrivialMoveConflict(provider);
    if (!result.empty())
        return result;
    if (provider.GetConflicts().size() >= 2)
        return ResolveMoveConflictSrcAndDst(provider);
    result = ResolveMoveToSameDestination(provider);
    if (!result.empty())
        return result;
    result = ResolveMoveDstWithMoveSrcConflict(provider);
    if (!result.empty())
        return result;
    result.push_back(provider.GetTheirUpdates(TransactionConflictsProvider::All));
    for (auto& u : provider.GetOurUpdates(TransactionConflictsProvider::NonConflicting))
        if (IsPut(u))
            DeleteKeyValueOperation(std::move(u.keyValue), &result);
    LOG_INFO(*this, "Resolved move conflict (to different targets) by getting their updates and deleting ours");
    return result;
}

// ---- records of formats V6 and later -----------------------------------------------------------------------

FileSystemConflicts::FileSystemConflicts(FsCryptoContextBase* crypto, const NodeKvHelper* nodeKv)
    : FileSystemConflictsBase(crypto, nodeKv)
{
    if (!dynamic_cast<const NodeKvHelper::FwdBaseV6Plus*>(&nodeKv->Fwd()))
        VELOR_THROW(InvalidArgumentException("The path-space resolver needs the forward codec of format V6 or later"));
}

const NodeKvHelper::FwdBaseV6Plus& FileSystemConflicts::Fwd() const
{
    return static_cast<const NodeKvHelper::FwdBaseV6Plus&>(m_nodeKv->Fwd());
}

SecureString FileSystemConflicts::GetBwdCryptoKey(const std::optional<SecureString>& bwdKey, const EntryKey& entry)
{
    if (entry.type == FsEntry::Dir)
    {
        if (!bwdKey || bwdKey->empty())
            VELOR_THROW(KeyValueParseException("The directory record holds no backward key"));
        return *bwdKey;
    }
    return entry.key;
}

void FileSystemConflicts::ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent,
                                            EntryKey* entry, std::string* name, std::string* linkTarget) const
{
    std::optional<SecureString> bwdKey;
    ParsePathKeyValue(key, value, parent, entry, &bwdKey, name, linkTarget);
}

void FileSystemConflicts::ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent,
                                            EntryKey* entry, std::optional<SecureString>* bwdKey, std::string* name,
                                            std::string* linkTarget) const
{
    LinkId parentLink;
    MutableBuffer hmac;
    NodeKvHelper::FwdBase::ParseKey(key, &parentLink, &hmac);
    *parent = parentLink.ToFileId();
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    MutableBuffer encName, encEntryKey, encTarget, encParentBwd;
    std::optional<MutableBuffer> encBwdKey;
    Fwd().ParseValue(value, &encName, &entry->linkId, &entry->fileId, &entry->type, &encEntryKey, &encBwdKey,
                     &encParentBwd, &encTarget, nullptr);
    const SecureString parentFwd = m_crypto->GetFwdCryptoKey(parentLink);
    entry->key = m_crypto->DecryptSecure(encEntryKey.ToMemRange(), AESCryptoKey(parentFwd, iv));
    if (entry->type == FsEntry::Dir && encBwdKey && encBwdKey->Size() > 0)
        *bwdKey = m_crypto->DecryptSecure(encBwdKey->ToMemRange(), AESCryptoKey(entry->key, iv));
    const SecureString entryBwd = GetBwdCryptoKey(*bwdKey, *entry);
    *name = m_crypto->Decrypt(encName.ToMemRange(), AESCryptoKey(entryBwd, iv));
    if (!SameBytes(m_crypto->GetHmac(*name, parentFwd).ToMemRange(), hmac.ToMemRange()))
        VELOR_THROW(CryptoException("HMAC mismatch."));
    linkTarget->clear();
    if (encTarget.Size() > 0)
        *linkTarget = m_crypto->Decrypt(encTarget.ToMemRange(), AESCryptoKey(entryBwd, iv));
    entry->shared = m_nodeKv->Fwd().ParseShared(value);
}

KeyValue FileSystemConflicts::Rename(const ConstTuple& key, const ConstTuple& value) const
{
    FileId parent;
    EntryKey entry;
    std::optional<SecureString> bwdKey;
    std::string name, target;
    ParsePathKeyValue(key, value, &parent, &entry, &bwdKey, &name, &target);
    LOG_INFO(*this, "Resolved name conflict by renaming our entry to '_conflicted'");
    return CreatePathKeyValue(parent, entry, bwdKey, name + "_conflicted", target);
}

KeyValue FileSystemConflicts::CreatePathKeyValue(const FileId& parent, const EntryKey& entry,
                                                 const std::optional<SecureString>& bwdKey, const std::string& name,
                                                 const std::string& linkTarget) const
{
    const LinkId parentLink(parent);
    const SecureString parentFwd = m_crypto->GetFwdCryptoKey(parentLink);
    const SecureString parentBwd = m_crypto->GetBwdCryptoKey(parentLink, FsEntryHints());
    const MutableBuffer hmac = m_crypto->GetHmac(name, parentFwd);
    const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
    const SecureString entryBwd = GetBwdCryptoKey(bwdKey, entry);
    const AESValue encName = m_crypto->Encrypt(name, AESCryptoKey(entryBwd, iv));
    const AESValue encEntryKey = m_crypto->Encrypt(entry.key, AESCryptoKey(parentFwd, iv));
    std::optional<AESValue> encBwd;
    if (entry.type == FsEntry::Dir)
        encBwd = m_crypto->Encrypt(entryBwd, AESCryptoKey(entry.key, iv));
    const AESValue encParentBwd = m_crypto->Encrypt(parentBwd, AESCryptoKey(entryBwd, iv));
    AESValue encTarget;
    if (!linkTarget.empty())
        encTarget = m_crypto->Encrypt(linkTarget, AESCryptoKey(entryBwd, iv));
    std::optional<MemRange> bwdRange;
    if (encBwd)
        bwdRange = encBwd->ToMemRange();
    return KeyValue(NodeKvHelper::FwdBase::MakeKey(parentLink, hmac.ToMemRange()),
                    Fwd().MakeValue(encName.ToMemRange(), entry.linkId, entry.fileId, entry.type,
                                    encEntryKey.ToMemRange(), bwdRange, encParentBwd.ToMemRange(),
                                    encTarget.ToMemRange(), entry.shared));
}
