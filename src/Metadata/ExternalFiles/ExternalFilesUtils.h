#pragma once
// Checks of whether a volmark can hold external files, whether a file is one, and whether a rekey of a
// data store is finished (marked for collection).

#include <cstdint>

#include "Common/FileId/FileId.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Settings/Setting.h"

class FileLayoutManagerBase;

namespace ExternalFilesUtils
{
// VolmarkVersionException "External files are not supported in volmark versions < V9" below V9.
void ValidateExternalFilesSupported(VolmarkVersion version);
// InvalidStateException "External files feature is not enabled" unless the setting is True.
void ValidateExternalFilesEnabled(Config::OptionalBoolean setting);
// Whether the file's layout has an external base (a single object or an HTTP resource).
bool IsExternalFile(FileLayoutManagerBase* layout, const FileId& file, uint32_t snapshotId);
// A rekey is marked for collection when its time stamp (element 0 of its value) is not 0.
bool IsRekeyMarkedForGc(const ConstTuple& rekeyValue);
bool IsRekeyMarkedForGc(uint64_t gcTimestamp);
} // namespace ExternalFilesUtils
