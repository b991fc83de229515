// The request interfaces are dispatched by slot: an operation moved, added or dropped shifts every slot after
// it. With the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset of its
// entry in the virtual table, and a virtual destructor takes two entries; so an operation of slot n (slot 0
// being the destructor) sits at entry n + 1, and one declared ahead of the destructor at entry 0.

#include <gtest/gtest.h>

#include <cstring>

#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "FileSystem/Client/FileSystemNotificationsControl.h"
#include "FileSystem/Client/FileSystemSelf.h"

namespace
{
template <class M> size_t EntryOf(M method)
{
    static_assert(sizeof(M) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t raw[2];
    std::memcpy(raw, &method, sizeof raw);
    EXPECT_EQ(raw[0] & 1, 1) << "not a virtual operation";
    return size_t(raw[0] - 1) / sizeof(void*);
}

// Slot of an operation: its entry less the destructor's second entry.
template <class M> size_t SlotOf(M method)
{
    return EntryOf(method) - 1;
}
} // namespace

TEST(InterfaceSlotsTest, OperationsSitInTheirSlots)
{
    struct Case
    {
        const char* name;
        size_t slot;
        size_t expected;
    };
    const std::vector<Case> cases{
        {"FileSystem::GetEntry", SlotOf(&FileSystem::GetEntry), 1},
        {"FileSystem::Create", SlotOf(&FileSystem::Create), 3},
        {"FileSystem::Close", SlotOf(&FileSystem::Close), 7},
        {"FileSystem::Delete", SlotOf(&FileSystem::Delete), 13},
        {"FileSystem::ReadDirPartial", SlotOf(&FileSystem::ReadDirPartial), 19},
        {"FileSystem::GetSize", SlotOf(&FileSystem::GetSize), 29},
        {"FileSystem::PreHydrate", SlotOf(&FileSystem::PreHydrate), 39},
        {"FileSystem::LockByteRange", SlotOf(&FileSystem::LockByteRange), 43},
        {"FileSystem::SetUnixModeById", SlotOf(&FileSystem::SetUnixModeById), 49},
        {"FileSystem::GetPerformance", SlotOf(&FileSystem::GetPerformance), 52},
        {"FileSystemControl::GetAccessData", SlotOf(&FileSystemControl::GetAccessData), 1},
        {"FileSystemControl::IsObjectStoreAccessible", SlotOf(&FileSystemControl::IsObjectStoreAccessible), 10},
        {"FileSystemControl::InitPreHydrationManager", SlotOf(&FileSystemControl::InitPreHydrationManager), 17},
        {"FileSystemExtended::GetEntryPath", SlotOf(&FileSystemExtended::GetEntryPath), 1},
        {"FileSystemExtended::GetPreHydrationRoots", SlotOf(&FileSystemExtended::GetPreHydrationRoots), 7},
        {"FileSystemExtended::GetEntryLinkIds", SlotOf(&FileSystemExtended::GetEntryLinkIds), 11},
        {"FileSystemInternal::GetEntryId", SlotOf(&FileSystemInternal::GetEntryId), 1},
        {"FileSystemInternal::ReadDirForPrefetch", SlotOf(&FileSystemInternal::ReadDirForPrefetch), 6},
        {"FileSystemInternal::FillMetadata", SlotOf(&FileSystemInternal::FillMetadata), 13},
        {"FileSystemSelf::OnFsEntryMoved", SlotOf(&FileSystemSelf::OnFsEntryMoved), 1},
        {"FileSystemSelf::InvalidatePathCache", SlotOf(&FileSystemSelf::InvalidatePathCache), 6},
        {"ExternalFiles::CreateSingleObjectFile", SlotOf(&ExternalFiles::CreateSingleObjectFile), 1},
        {"ExternalFiles::GetExternalFileInfo", SlotOf(&ExternalFiles::GetExternalFileInfo), 3},
        {"ExternalFiles::UpdateHttpFileUrl", SlotOf(&ExternalFiles::UpdateHttpFileUrl), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
    // The one operation declared ahead of its destructor.
    EXPECT_EQ(EntryOf(&FileSystemNotificationsControl::ProcessFileNotification), 0u);
}
