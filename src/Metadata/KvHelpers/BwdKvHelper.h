#pragma once
// BwdKvHelper: backward path entry values of formats V11 and later (see NodeKvHelper::BwdBaseV6Plus):
//
//   0 bytes encrypted name   1 u8 type   2 bytes encrypted forward key
//   3 bytes directory backward key, or empty element   4 bytes parent backward key (encrypted)

#include "Metadata/KvHelpers/NodeKvHelper.h"

class BwdKvHelper : public NodeKvHelper::BwdBaseV6Plus
{
};
