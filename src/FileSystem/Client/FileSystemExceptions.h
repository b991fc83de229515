#pragma once
// The file system family of errors: FileSystemException and the entry-level errors derived from it.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(FileSystemException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(InvalidPathException, FileSystemException);
VELOR_DECLARE_EXCEPTION(FileExistsException, FileSystemException);
VELOR_DECLARE_EXCEPTION(DirExistsException, FileSystemException);
VELOR_DECLARE_EXCEPTION(NotDirException, FileSystemException);
VELOR_DECLARE_EXCEPTION(IsDirException, FileSystemException);
VELOR_DECLARE_EXCEPTION(DirNotEmptyException, FileSystemException);
VELOR_DECLARE_EXCEPTION(FileReadOnlyException, FileSystemException);
VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(CannotCreateEntryException, FileSystemException,
                                     "Cannot create an item in snapshot mode.");
VELOR_DECLARE_EXCEPTION(SymlinkTooDeepException, FileSystemException);
