#include "FileSystem/Client/Helpers/LastFileIdV3.h"

#include "Common/Tuple/ConstTuple.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "Metadata/KvHelpers/V3/PathKvHelper.h"

namespace FileSystemHelpers
{
std::optional<FileId> FindLastFileIdV3(NodeId node, const LastKeyReader& getLastKey)
{
    const TupleRange range(V3::PathKvHelper::MakeBwdKey(FileId(Version(node, 0))),
                           V3::PathKvHelper::MakeBwdKey(FileId(Version(node, Value::GetMax()))));
    const MutableBuffer key = getLastKey(V3::KeySpaceId::Live, range).first;
    if (key.Size() == 0)
        return std::nullopt;
    FileId found;
    V3::PathKvHelper::ParseBwdKey(ConstTuple(key.ToMemRange()).Get(1).AsTuple(), &found);
    return found;
}
} // namespace FileSystemHelpers
