#include "FileSystem/Client/FileSystemProcedures.h"

#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

MetaStoreProcDefinition GetEntryInfoProc(std::shared_ptr<const NodeKvHelper> nodeKv)
{
    return [nodeKv](MetaStoreProcContext* context, const ProcParams& call)
    { FileSystemStoredProcs::GetEntryInfoProc(nodeKv.get(), context, call); };
}

MetaStoreProcDefinition ReadDirProc(VolmarkVersion version, std::shared_ptr<const NodeKvHelper> nodeKv)
{
    return [version, nodeKv](MetaStoreProcContext* context, const ProcParams& call)
    { FileSystemStoredProcs::ReadDirStoredProc(version, nodeKv.get(), context, call); };
}

std::vector<NamedProcedure>
FileSystemReadOnlyProcedures(VolmarkVersion version, std::shared_ptr<const NodeKvHelper> nodeKv, bool withRefreshDir)
{
    std::vector<NamedProcedure> procedures;
    procedures.emplace_back(FileSystemStoredProcs::GetEntryInfoProcName, GetEntryInfoProc(nodeKv));
    procedures.emplace_back(FileSystemStoredProcs::ReadDirProcName, ReadDirProc(version, nodeKv));
    if (withRefreshDir)
        procedures.emplace_back(FileSystemStoredProcs::RefreshDirProcName,
                                MetaStoreProcDefinition(&FileSystemStoredProcs::RefreshDirStoredProc));
    return procedures;
}
