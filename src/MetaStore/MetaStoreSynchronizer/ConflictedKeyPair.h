#pragma once
// One incoming update that the synchronizer found in conflict: the version its conflict test reports,
// our side (the key with the locally stored value) and their side (the key with the incoming value).

#include "Common/BasicTypes/Version.h"
#include "MetaStore/Common/BoxedKeyValue.h"

struct ConflictedKeyPair
{
    Version version;
    BoxedKeyValue ours;
    BoxedKeyValue theirs;
};
