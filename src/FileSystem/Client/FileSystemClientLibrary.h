#pragma once
// What the client file system area adds to the process-wide registries of the layers below it: the
// directory queries of the block prefetcher (BlockStore::FileSystemDirectoryQueries), answered by awaiting
// FileSystemInternal on the file system actor.
//
// The daemon calls InitFileSystemClientLibrary once at start; tests that rely on the registration call it
// themselves. Thread-safe; calls after the first do nothing.

void InitFileSystemClientLibrary();
