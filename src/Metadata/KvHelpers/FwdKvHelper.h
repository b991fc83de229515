#pragma once
// FwdKvHelper: forward path entry values of formats V11 and later:
//
//   0 bytes encrypted name        1 (LinkId, FileId)      2 u8 FsEntry::Type     3 bytes encrypted forward key
//   4 bytes dir backward key |    5 bytes parent          6 bytes link path |    7 u8 shared (0 or 1)
//     empty element                 backward key            empty element
//
// A link path wins over a directory backward key: with one, element 4 is an empty element. A present but
// empty directory backward key is written as an empty byte range. Owns the backward codec with which it
// turns forward records into backward ones (the path index).

#include "Metadata/KvHelpers/BwdKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

class FwdKvHelper : public NodeKvHelper::FwdBaseV6Plus
{
public:
    FwdKvHelper() : FwdBaseV6Plus(true, std::make_unique<BwdKvHelper>()) {}
};
