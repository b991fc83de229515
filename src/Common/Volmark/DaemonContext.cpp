#include "Common/Volmark/DaemonContext.h"

#include "Common/Utils/Singleton.h"

void DaemonContext::SetKeyStackVersion(KeyStackVersion version)
{
    if (version != KeyStackV3)
        VELOR_THROW(KeyStackVersionException("Only KeyStackV3 is supported in VelorNativeSDK."), version);
}
