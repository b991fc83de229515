#include "Common/Path/FsConstants.h"

#include "Common/Utils/Singleton.h"
#include "Common/Volmark/DaemonContext.h"

namespace
{

constexpr uint32_t kRootNumber = 0;
constexpr uint32_t kSnapshotRootNumber = 3;
constexpr uint32_t kAuditDirNumber = 5;

KeyStackVersion ProcessKeyStack()
{
    return Singleton<DaemonContext>::Instance().GetKeyStackVersion();
}

} // namespace

namespace FsConstants
{

const boost::filesystem::path ROOT_PATH;

Version MakeVersion(uint32_t reservedNumber, KeyStackVersion keyStack)
{
    const uint32_t k = keyStack >= KeyStackV3 ? 1 : 0;
    return Version(NodeId(NodeId::ReservedMax(keyStack) - reservedNumber - k), 0);
}

Version MakeVersion(uint32_t reservedNumber)
{
    return MakeVersion(reservedNumber, ProcessKeyStack());
}

FileId GetRootId(KeyStackVersion keyStack)
{
    return FileId::MakeReserved(MakeVersion(kRootNumber, keyStack));
}

FileId GetRootId()
{
    return GetRootId(ProcessKeyStack());
}

FileId GetSnapshotRootId(KeyStackVersion keyStack)
{
    return FileId::MakeReserved(MakeVersion(kSnapshotRootNumber, keyStack));
}

FileId GetSnapshotRootId()
{
    return GetSnapshotRootId(ProcessKeyStack());
}

FileId GetAuditDirId(KeyStackVersion keyStack)
{
    return FileId::MakeReserved(MakeVersion(kAuditDirNumber, keyStack));
}

FileId GetAuditDirId()
{
    return GetAuditDirId(ProcessKeyStack());
}

} // namespace FsConstants
