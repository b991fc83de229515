#include "Metadata/FileSystemStoredProcs.h"

#include "KeyStore/Common/KeyRangeQuery.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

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
