#pragma once
// The metadata store interface as far as the key store facades serve it: stored-procedure calls.

#include "MetaStore/MetaStoreProcResult.h"
#include "MetaStore/ProcParams.h"

class MetaStoreBase
{
public:
    virtual ~MetaStoreBase() = default;
    virtual MetaStoreProcResult InvokeProc(ProcParams params) = 0;
};
