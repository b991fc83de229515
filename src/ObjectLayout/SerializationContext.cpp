#include "ObjectLayout/SerializationContext.h"

KeyStackVersion ObjectLayoutVersionToKeyStackVersion(VolmarkVersion volmarkVersion, ObjectLayoutVersion layoutVersion)
{
    if (layoutVersion == ObjectLayoutV3)
        return KeyStackV3;
    if (layoutVersion == ObjectLayoutV2)
        return volmarkVersion == VolmarkV7 ? KeyStackV3 : KeyStackV2;
    return KeyStackVersionUnknown;
}
