#pragma once
// VersionFileIdGenerator: file ids from a per-node counter whose upper bound is written ahead of use.
//
//   counter record   key (u8 0, u8 5, u32 node)  ->  value (Version bound)
//
// Open loads the bound (no record: counter 1, nothing written). Generate writes a bound 10000 ids ahead
// (commit, then flush) whenever `next` reaches the persisted one, and only then hands out `next`: after a
// crash the next start resumes at the bound, skipping ids but never issuing one twice. Close writes `next`
// exactly. A hint (a lower bound from the creator) must carry this node's id; a larger one moves `next` up
// and is persisted at once. Preassigned (parent, name) pairs always get their reserved id.
//
// Errors of the key store propagate; a failed write leaves `persisted` and `next` unchanged, so no id is
// handed out above an unwritten bound. Not thread-safe (see FileIdGeneratorBase).

#include <optional>
#include <utility>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "Metadata/FileIdGeneratorBase.h"

class TupleKeyStore;

class VersionFileIdGenerator : public FileIdGeneratorBase
{
public:
    static constexpr uint64_t PersistStep = 10000;

    VersionFileIdGenerator(TupleKeyStore* store, NodeId node, std::optional<Version> hint = std::nullopt,
                           std::vector<std::pair<FileIdEntry, FileId>> preassigned = {});

    void Open() override;
    void Close() override;
    FileId Generate(const FileIdEntry& entry) override;
    FileId GetNext(const FileId& id) const override;

    // The counter record's key of a node.
    static Tuple MakeKey(NodeId node);

private:
    void Load();
    void PersistExact();
    void PersistUpperBound();
    void Persist(const Version& version);
    void ValidateHint() const;

    TupleKeyStore* m_store;
    Version m_next;
    Version m_persisted;
    std::optional<Version> m_hint;
    std::vector<std::pair<FileIdEntry, FileId>> m_preassigned;
};
