#include "Metadata/ExternalFiles/ExternalFilesUtils.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"

namespace ExternalFilesUtils
{
void ValidateExternalFilesSupported(VolmarkVersion version)
{
    if (version < VolmarkV9)
        VELOR_THROW(VolmarkVersionException("External files are not supported in volmark versions < V9"), version);
}

void ValidateExternalFilesEnabled(Config::OptionalBoolean setting)
{
    if (setting != Config::OptionalBoolean::True)
        VELOR_THROW(InvalidStateException("External files feature is not enabled"));
}

bool IsExternalFile(FileLayoutManagerBase* layout, const FileId& file, uint32_t snapshotId)
{
    const ObjectLayout::Info info = layout->ReadLayoutInfo(file, snapshotId);
    return ObjectLayout::TypeOf(info.basePointer) != ObjectLayout::BasePointerType::None || info.basePointerType != 0;
}

bool IsRekeyMarkedForGc(const ConstTuple& rekeyValue)
{
    return IsRekeyMarkedForGc(rekeyValue.Get(0).ScalarAsUint64());
}

bool IsRekeyMarkedForGc(uint64_t gcTimestamp)
{
    return gcTimestamp != 0;
}
} // namespace ExternalFilesUtils
