#pragma once
// Checks of whether a volmark can hold external files.

#include "Common/Volmark/VolmarkVersion.h"

namespace ExternalFilesUtils
{
// VolmarkVersionException "External files are not supported in volmark versions < V9" below V9.
void ValidateExternalFilesSupported(VolmarkVersion version);
} // namespace ExternalFilesUtils
