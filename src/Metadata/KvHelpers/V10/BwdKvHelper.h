#pragma once
// V10::BwdKvHelper: backward path entry values of formats V6 to V10, the same layout as the newest one.

#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace V10
{
class BwdKvHelper : public NodeKvHelper::BwdBaseV6Plus
{
};
} // namespace V10
