#pragma once
// Profiling scopes of the namespace managers whose name carries the entry type ("...CreateFile"). A name
// is registered once per type; while profiling is off a scope costs one relaxed load.

#include "Common/FileSystem/FsEntry.h"
#include "Common/Profile/ProfileScope.h"

ProfileScope NamespaceProfileScope(const char* prefix, FsEntry::Type type);
// A scope of one fixed name.
ProfileScope NamespaceProfileScope(const char* name);
