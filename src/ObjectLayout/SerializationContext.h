#pragma once
// Which cloud object layout a volmark writes, and which Version widths a reader uses for a layout.
//
//   volmark version   written layout     Version bytes
//   below V7          ObjectLayoutV2     8 (6 counter + 2 node)
//   V7                ObjectLayoutV2     12 (8 + 4)
//   above V7          ObjectLayoutV3     12
//
// A reader needs the volmark's own version as well as the header's layout version: a V2 object has
// 12-byte versions at V7 and 8-byte versions below.

#include <cstdint>

#include "Common/Volmark/VolmarkVersion.h"

using ObjectLayoutVersion = uint32_t;
constexpr ObjectLayoutVersion ObjectLayoutV1 = 1;
constexpr ObjectLayoutVersion ObjectLayoutV2 = 2;
constexpr ObjectLayoutVersion ObjectLayoutV3 = 3;

KeyStackVersion ObjectLayoutVersionToKeyStackVersion(VolmarkVersion volmarkVersion, ObjectLayoutVersion layoutVersion);

namespace ObjectLayout
{

struct SerializationContext
{
    VolmarkVersion volmarkVersion = VolmarkVersionUnknown;
    ObjectLayoutVersion layoutVersion = ObjectLayoutV2;

    static SerializationContext From(VolmarkVersion volmarkVersion)
    {
        return {volmarkVersion, volmarkVersion > VolmarkV7 ? ObjectLayoutV3 : ObjectLayoutV2};
    }
};

} // namespace ObjectLayout
