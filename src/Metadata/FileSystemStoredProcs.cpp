#include "Metadata/FileSystemStoredProcs.h"

#include <optional>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "Metadata/AttributeVisibility.h"
#include "Metadata/KvHelpers/DirKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

void FileSystemStoredProcs::RefreshDirStoredProc(MetaStoreProcContext* context, const ProcParams& params)
{
    ProcParams call = params;
    call.name = GetDirRecursiveProcName;
    // No node limit, one directory.
    call.first.PutAdaptive(uint32_t(0xFFFFFFFF));
    call.first.PutAdaptive(uint32_t(1));
    context->InvokeAndApply(call);
}

void FileSystemStoredProcs::GetEntryInfoProc(const NodeKvHelper* nodeKv, MetaStoreProcContext* context,
                                             const ProcParams& params)
{
    const ConstTuple& args = params.first;
    // Callers send singleton ranges (begin == end): the range holds both its ends.
    const TupleRange range(args.Get(0).AsTuple(), args.Get(1).AsTuple());
    const uint32_t snapshot = static_cast<uint32_t>(args.Get(2).ScalarAsUint64());
    const bool withAttributes = args.Get(3).ScalarAsUint64() != 0;
    const KeyRangeQuery query(range, snapshot, QueryLimit());
    auto it = context->GetIterator(&query);
    it->MoveFirst();
    if (!it->IsValid())
        return;
    const Tuple value(it->GetValue());
    context->SetScalarResult(Tuple::Make(value));
    if (!withAttributes)
        return;
    FileId file;
    NodeKvHelper::FwdBase::ParseValueParamsBase parse(nullptr, nullptr, &file, nullptr, nullptr, nullptr);
    nodeKv->Fwd().ParseValueCommon(value, &parse);
    // The attributes as the snapshot of the call saw them, not the live ones.
    const TupleRange attributes = NodeKvHelper::AttrBase::MakeKeyRange(file);
    const KeyRangeQuery attrQuery(attributes, snapshot, QueryLimit());
    auto attrs = context->GetIterator(&attrQuery);
    attrs->MoveFirst();
    context->AddDataResult(attributes, attributes.Begin(), attrs.get(), false, false);
}

namespace
{
// An iterator over the records of one page.
class ListIterator : public TupleIterator
{
public:
    explicit ListIterator(std::vector<KeyValue>&& records) : m_records(std::move(records)) {}
    bool IsValid() const override { return m_at < m_records.size(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return m_records[m_at].key; }
    ConstTuple GetValue() const override { return m_records[m_at].value; }
    void MoveFirst() override { m_at = 0; }
    void MoveNext() override { ++m_at; }

private:
    std::vector<KeyValue> m_records;
    size_t m_at = 0;
};

// Sorts one visible attribute record into the Unix attributes (mode, owner) or the extended ones.
void PackAttribute(VolmarkVersion version, const ConstTuple& key, const ConstTuple& value, NodeId node,
                   std::optional<Tuple>* mode, std::optional<Tuple>* owner, Tuple* xattrs)
{
    FsEntryAttribute attribute;
    NodeKvHelper::AttrBase::ParseKey(key, &attribute);
    if (!MatchVisibility(attribute.visibility, node, AttributeVisibilities::SystemMac))
        return;
    // The last visible record of a name wins.
    if (attribute.name == DirKvHelper::ModeAttribName)
        *mode = Tuple(value);
    else if (attribute.name == DirKvHelper::OwnerAttribName)
        *owner = Tuple(value);
    else
        DirKvHelper::AddXAttrib(version, xattrs, attribute.name, value);
}
} // namespace

bool FileSystemStoredProcs::AddFsEntryKeyValue(VolmarkVersion version, const NodeKvHelper* nodeKv,
                                               MetaStoreProcContext* context, TupleIterator* fwd, uint32_t snapshot,
                                               NodeId node, KeyValue* out)
{
    const ConstTuple fwdValue = fwd->GetValue();
    const FileId file = nodeKv->Fwd().ParseINodeId(fwdValue);
    const TupleRange range = nodeKv->Range().MetaKeyRange(file);
    const KeyRangeQuery query(range, snapshot, QueryLimit());
    auto it = context->GetIterator(&query);
    std::optional<Tuple> metadata;
    bool local = false;
    std::optional<Tuple> mode, owner;
    Tuple xattrs;
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
    {
        const ConstTuple key = it->GetKey();
        if (NodeKvHelper::MetaBase::CheckLocalKey(key))
        {
            // This node's own metadata wins over the global record, whichever comes first.
            if (NodeKvHelper::MetaBase::ParseClientId(key) == uint32_t(node))
            {
                metadata = Tuple(it->GetValue());
                local = true;
            }
        }
        else if (NodeKvHelper::MetaBase::CheckGlobalKey(key))
        {
            if (!local && !metadata)
                metadata = Tuple(it->GetValue());
        }
        else if (NodeKvHelper::AttrBase::CheckKey(key))
            PackAttribute(version, key, it->GetValue(), node, &mode, &owner, &xattrs);
    }
    if (!metadata || metadata->IsEmpty())
        return false;
    LinkId parent;
    MutableBuffer hmac;
    NodeKvHelper::FwdBase::ParseKey(fwd->GetKey(), &parent, &hmac);
    std::optional<ConstTuple> modeView, ownerView;
    if (mode)
        modeView = *mode;
    if (owner)
        ownerView = *owner;
    out->key = DirKvHelper::MakeDirKey(parent, hmac.ToMemRange());
    out->value = DirKvHelper::MakeDirValue(
        version, fwdValue, *metadata, DirKvHelper::MakeOsAttribValue(version, modeView, ownerView), std::move(xattrs));
    return true;
}

void FileSystemStoredProcs::ReadDirStoredProc(VolmarkVersion version, const NodeKvHelper* nodeKv,
                                              MetaStoreProcContext* context, const ProcParams& params)
{
    VELOR_PROFILE_FUNCTION();
    // A page of no records would hand back its own start as the cursor: a pager would never end.
    if (params.maxKeys == 0)
        VELOR_THROW(InvalidArgumentException("A directory page needs at least one key."));
    const ConstTuple& args = params.first;
    const LinkId dir = LinkId::FromTupleElement(args.Get(0));
    const uint32_t snapshot = static_cast<uint32_t>(args.Get(1).ScalarAsUint64());
    const NodeId node(static_cast<uint32_t>(args.Get(2).ScalarAsUint64()));
    TupleRange range = NodeKvHelper::FwdBase::MakeKeyRange(dir);
    if (!params.second.IsEmpty())
        range = TupleRange(params.second, range.End());
    QueryLimit limit;
    if (params.maxKeys != ProcParams::UNLIMITED_KEYS)
        limit.maxKeys = params.maxKeys + 1;
    const KeyRangeQuery query(range, snapshot, limit);
    auto it = context->GetIterator(&query);
    it->MoveFirst();
    if (!it->IsValid())
        return;
    std::vector<KeyValue> page;
    for (uint64_t visited = 0; it->IsValid() && visited < params.maxKeys; it->MoveNext(), ++visited)
    {
        KeyValue record;
        if (AddFsEntryKeyValue(version, nodeKv, context, it.get(), snapshot, node, &record))
            page.push_back(std::move(record));
    }
    const TupleRange dirRange = DirKvHelper::MakeDirRange(dir);
    ListIterator listing(std::move(page));
    context->AddDataResult(dirRange, dirRange.Begin(), &listing, false, false);
    if (it->IsValid())
        context->SetCursor(Tuple(it->GetKey()));
}
