#include "Metadata/ExternalFiles/ExternalFilesUtils.h"

#include "Common/Exception/CommonExceptions.h"

namespace ExternalFilesUtils
{
void ValidateExternalFilesSupported(VolmarkVersion version)
{
    if (version < VolmarkV9)
        VELOR_THROW(VolmarkVersionException("External files are not supported in volmark versions < V9"), version);
}
} // namespace ExternalFilesUtils
