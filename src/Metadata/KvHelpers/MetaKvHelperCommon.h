#pragma once
// The file metadata tuple that every metadata codec from format V7 on embeds as a sub-tuple, and the
// tiering value inside it. Both are built in the fixed tuple encoding, even inside adaptive values:
//
//   file metadata tuple: 0 u64 size   1 u64 creationTime   2 u64 updateTime   3 (tiering value)   4 (empty)
//   tiering value:       0 u64 lastAccessDay
//
// Element 4 is always written this way and never read.

#include "Common/Tuple/Tuple.h"
#include "Metadata/FileMetadata.h"

class TieringKvHelper
{
public:
    static Tuple MakeValue(const StorageTiering::TieringData& data);
    static StorageTiering::TieringData ParseValue(const ConstTuple& value);
};

class MetaKvHelperCommon
{
public:
    static Tuple MakeFileMetadataTuple(const FileMetadata& metadata);
    static FileMetadata ParseFileMetadataTuple(const ConstTuple& tuple);
};
