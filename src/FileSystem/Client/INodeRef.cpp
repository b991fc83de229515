#include "FileSystem/Client/INodeRef.h"

#include "Metadata/FileSystemManagerBase.h"

uint64_t INodeRefCounter::AwaitGetNumLinks(const FileSystemManagerBase* manager, const FileId& file) const
{
    return manager->GetNumLinkIds(file);
}
