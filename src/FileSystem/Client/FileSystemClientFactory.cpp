// The engine factory of a build without a volmark engine. Kept alone in its file so that a program
// which links its own CreateFileSystemClient (an engine, or a test's stand-in) does not pull this one in.

#include "FileSystem/Client/FileSystemClientBase.h"

#include "Common/Exception/CommonExceptions.h"

std::unique_ptr<FileSystemClientBase> CreateFileSystemClient(const SystemContext&, const LinkToFileSystemParams&)
{
    VELOR_THROW(NotImplementedException("The volmark engine is not part of this build."));
}
