#pragma once
// V10::FwdKvHelper: forward path entry values of formats V6 to V10. As the newest layout, except that
// element 1 is the bare FileId of the entry: up to V10 an entry's link id is its file id, and readers give
// the file id wherever a link id is asked for.

#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/V10/BwdKvHelper.h"

namespace V10
{
class FwdKvHelper : public NodeKvHelper::FwdBaseV6Plus
{
public:
    FwdKvHelper() : FwdBaseV6Plus(false, std::make_unique<V10::BwdKvHelper>()) {}
};
} // namespace V10
