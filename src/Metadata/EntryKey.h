#pragma once
// EntryKey: one entry of the namespace as its code passes it around: the entry's own key, its ids, its kind
// and whether it is shared. The key is a SecureString, wiped when the record goes.

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Crypto/SecureString.h"

struct EntryKey
{
    SecureString key;
    FileId fileId;
    // The entry's path link; equal to the file id up to format V10.
    LinkId linkId;
    FsEntry::Type type = FsEntry::None;
    bool shared = false;
};
