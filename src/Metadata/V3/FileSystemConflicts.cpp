#include "Metadata/V3/FileSystemConflicts.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/KvHelpers/V3/PathKvHelperWrapper.h"
#include "Metadata/MetadataExceptions.h"

namespace V3
{
namespace
{
bool IsPut(const KeyValueUpdate& update)
{
    return update.operation == KeyStoreOperation::Put;
}

KeyValueUpdate AtZero(KeyStoreOperation operation, const ConstTuple& key, const ConstTuple& value)
{
    return KeyValueUpdate{operation, KeyValue(Tuple(key), Tuple(value)), Version::Zero};
}

bool SameKey(const SecureString& a, const SecureString& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
} // namespace

FileSystemConflicts::FileSystemConflicts(const PathKvHelperWrapper* paths,
                                         const FileAttributeKvHelperWrapperBase* attributes)
    : Logger("Conflicts.FileSystem"), m_paths(paths), m_attributes(attributes)
{
    if (!m_paths || !m_attributes)
        VELOR_THROW(InvalidArgumentException("The path-space resolver needs the path and attribute codecs"));
}

ConflictKeyFilter FileSystemConflicts::GetFilter() const
{
    return PathKvHelper::GetConflictResolutionFilter();
}

ResolvedTransactions FileSystemConflicts::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    const std::vector<Conflict> conflicts = provider.GetConflicts();
    if (conflicts.empty())
        return {};
    const ConstTuple& first = conflicts.front().ours.keyValue.key;
    if (!m_paths->IsPathKey(first) && !m_attributes->IsAttributeKey(first))
        return {};
    KeyValueUpdates out;
    const std::vector<Conflict> left = ResolveIncidentalConflicts(provider, &out);
    if (!left.empty() && !ResolveNameConflict(left, provider, &out))
        ResolveDefault(provider, &out);
    return {std::move(out)};
}

std::vector<Conflict> FileSystemConflicts::ResolveIncidentalConflicts(const TransactionConflictsProvider& provider,
                                                                      KeyValueUpdates* out) const
{
    std::vector<Conflict> left;
    for (Conflict& conflict : provider.GetConflicts())
        if (!ResolveIncidentalConflict(conflict.ours.keyValue.key, conflict, out))
            left.push_back(std::move(conflict));
    return left;
}

bool FileSystemConflicts::ResolveIncidentalConflict(const ConstTuple& key, const Conflict& conflict,
                                                    KeyValueUpdates* out) const
{
    if (!m_paths->IsPathKey(key) || !IsPut(conflict.ours) || !IsPut(conflict.theirs))
        return false;
    bool incidental = false;
    switch (m_paths->GetSubSpace(key))
    {
    case PathKvHelper::FwdSubSpace:
        incidental = ResolveIncidentalConflictFwd(conflict);
        break;
    case PathKvHelper::BwdSubSpace:
        incidental = ResolveIncidentalConflictBwd(conflict);
        break;
    case PathKvHelper::LinkSubSpace:
        incidental = ResolveIncidentalConflictLink(conflict);
        break;
    default:
        return false;
    }
    if (!incidental)
        return false;
    out->push_back(AtZero(KeyStoreOperation::Put, conflict.theirs.keyValue.key, conflict.theirs.keyValue.value));
    LOG_INFO(*this, "Using their value in incidental conflict for ", conflict.theirs.keyValue.key.ToPrettyString());
    return true;
}

bool FileSystemConflicts::ResolveIncidentalConflictFwd(const Conflict& conflict) const
{
    FileId ourParent, theirParent;
    std::string ourName, theirName;
    EntryKey ours, theirs;
    m_paths->ParseFwdKeyValue(conflict.ours.keyValue.key, conflict.ours.keyValue.value, &ourParent, &ourName, &ours);
    m_paths->ParseFwdKeyValue(conflict.theirs.keyValue.key, conflict.theirs.keyValue.value, &theirParent, &theirName,
                              &theirs);
    return ourParent == theirParent && ToLower(ourName) == ToLower(theirName) && ours.fileId == theirs.fileId &&
           ours.type == theirs.type;
}

bool FileSystemConflicts::ResolveIncidentalConflictBwd(const Conflict& conflict) const
{
    FileId ourParent, theirParent;
    std::string ourName, theirName;
    EntryKey ours, theirs;
    std::vector<Uuid> ourShares, theirShares;
    m_paths->ParseBwdKeyValue(conflict.ours.keyValue.key, conflict.ours.keyValue.value, &ours, &ourParent, &ourName,
                              &ourShares);
    m_paths->ParseBwdKeyValue(conflict.theirs.keyValue.key, conflict.theirs.keyValue.value, &theirs, &theirParent,
                              &theirName, &theirShares);
    return ourParent == theirParent && ToLower(ourName) == ToLower(theirName) && ourShares == theirShares &&
           SameKey(ours.key, theirs.key);
}

bool FileSystemConflicts::ResolveIncidentalConflictLink(const Conflict& conflict) const
{
    EntryKey ours, theirs;
    OptionalParentId ourParent, theirParent;
    std::string ourTarget, theirTarget;
    m_paths->ParseLinkKeyValue(conflict.ours.keyValue.key, conflict.ours.keyValue.value, &ours, &ourParent, &ourTarget);
    m_paths->ParseLinkKeyValue(conflict.theirs.keyValue.key, conflict.theirs.keyValue.value, &theirs, &theirParent,
                               &theirTarget);
    return ours.fileId == theirs.fileId && ToLower(ourTarget) == ToLower(theirTarget);
}

bool FileSystemConflicts::ResolveNameConflict(const std::vector<Conflict>& left,
                                              const TransactionConflictsProvider& provider, KeyValueUpdates* out) const
{
    if (left.size() != 1)
        return false;
    const Conflict& conflict = left.front();
    if (!m_paths->IsFwdKey(conflict.ours.keyValue.key) || !IsPut(conflict.ours) || !IsPut(conflict.theirs))
        return false;
    FileId parent;
    std::string name;
    EntryKey entry;
    m_paths->ParseFwdKeyValue(conflict.ours.keyValue.key, conflict.ours.keyValue.value, &parent, &name, &entry);
    std::vector<Uuid> sharedTo;
    // Checked before anything is appended: a refusal leaves the output as the incidental stage left it.
    if (!FindConflictedInfo(&entry, &sharedTo, provider.GetOurUpdates(TransactionConflictsProvider::All)))
        VELOR_THROW(ConflictException("Unsupported conflict in the path manager."),
                    "Trying to resolve conflict in PATH_FWD space but no PATH_BWD key could be found in the same "
                    "update batch!");
    out->push_back(AtZero(KeyStoreOperation::Put, conflict.theirs.keyValue.key, conflict.theirs.keyValue.value));
    const std::string renamed = name + "_conflicted";
    out->push_back(AtZero(KeyStoreOperation::Put, m_paths->MakeFwdKey(parent, renamed),
                          m_paths->MakeFwdValue(parent, renamed, entry)));
    for (KeyValueUpdate& update : provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting))
    {
        update.version = Version::Zero;
        out->push_back(std::move(update));
    }
    FixBackwardKeySpace(parent, renamed, entry, sharedTo, out);
    LOG_INFO(*this, "Resolved name conflict by renaming our entry (", entry.fileId, ") to '_conflicted'");
    return true;
}

bool FileSystemConflicts::FindConflictedInfo(EntryKey* entry, std::vector<Uuid>* sharedTo,
                                             const KeyValueUpdates& ours) const
{
    for (const KeyValueUpdate& update : ours)
    {
        const ConstTuple& key = update.keyValue.key;
        if (!m_paths->IsBwdKey(key) || !IsPut(update))
            continue;
        FileId id;
        m_paths->ParseBwdKey(key, &id);
        if (id != entry->fileId)
            continue;
        EntryKey found;
        FileId parent;
        std::string name;
        m_paths->ParseBwdKeyValue(key, update.keyValue.value, &found, &parent, &name, sharedTo);
        entry->key = found.key;
        return true;
    }
    return false;
}

void FileSystemConflicts::FixBackwardKeySpace(const FileId& parent, const std::string& name, const EntryKey& entry,
                                              const std::vector<Uuid>& sharedTo, KeyValueUpdates* out) const
{
    out->push_back(AtZero(KeyStoreOperation::Put, m_paths->MakeBwdKey(entry.fileId),
                          m_paths->MakeBwdValue(entry, parent, name, sharedTo)));
}

int FileSystemConflicts::FindDeletingSide(const TransactionConflictsProvider& provider) const
{
    const auto deletesBwd = [&](const KeyValueUpdates& updates)
    {
        for (const KeyValueUpdate& update : updates)
            if (!IsPut(update) && m_paths->IsBwdKey(update.keyValue.key))
                return true;
        return false;
    };
    if (deletesBwd(provider.GetOurUpdates(TransactionConflictsProvider::All)))
        return 1;
    if (deletesBwd(provider.GetTheirUpdates(TransactionConflictsProvider::All)))
        return 2;
    return 0;
}

void FileSystemConflicts::FindWinningSide(const TransactionConflictsProvider& provider, KeyValueUpdates* winner,
                                          KeyValueUpdates* loser) const
{
    const std::vector<Conflict> conflicts = provider.GetConflicts();
    if (FindDeletingSide(provider) == 1)
    {
        *winner = provider.GetOurUpdates(TransactionConflictsProvider::All);
        *loser = provider.GetTheirUpdates(TransactionConflictsProvider::All);
        LOG_INFO(*this, "Resolved default conflict by using our side: ", conflicts.front().ours.ToPrettyString());
    }
    else
    {
        *winner = provider.GetTheirUpdates(TransactionConflictsProvider::All);
        *loser = provider.GetOurUpdates(TransactionConflictsProvider::All);
        LOG_INFO(*this, "Resolved default conflict by using their side: ", conflicts.front().theirs.ToPrettyString());
    }
}

void FileSystemConflicts::ResolveDefault(const TransactionConflictsProvider& provider, KeyValueUpdates* out) const
{
    KeyValueUpdates winner, loser;
    FindWinningSide(provider, &winner, &loser);
    for (const KeyValueUpdate& update : loser)
        out->push_back(AtZero(KeyStoreOperation::Delete, update.keyValue.key, Tuple()));
    for (KeyValueUpdate& update : winner)
    {
        update.version = Version::Zero;
        out->push_back(std::move(update));
    }
}
} // namespace V3
