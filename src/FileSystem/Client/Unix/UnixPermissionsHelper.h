#pragma once
// UnixPermissionsHelper: the POSIX mode and owner of an entry, kept as two internal extended attributes
// of the entry's node. Only values that differ from the defaults are stored, so most entries carry
// neither.
//
//   name     value tuple                          visibility   default when not stored
//   "$vq.g"  [0] UInt32 mode (type and           -2 (seen by  File 0100644, Dir 040755, Link 0120777,
//            permission bits); further elements   -5 and -4    any other kind 0777
//            kept                                 systems)
//   "$vq.c"  [0] UInt32 uid, [1] UInt32 gid;      1 (this      DEFAULT_OWNER: the process's real uid and
//            0xFFFFFFFF: the default; [0] Empty:  node only)   gid
//            reset (a tuple with further
//            elements is kept that way)
//
// A mode is stored with the entry's own kind: one without file-type bits gets the kind's bits first, so
// chmod 0777 on a file stores 0100777 and chmod 0644 on a file stores nothing. Setters read before they
// write and write nothing when the value does not change. Holds a borrowed attribute manager; no state of
// its own. Errors of the manager reach the caller unchanged.

#include <cstdint>
#include <string>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Common/Tuple/Tuple.h"
#include "FileSystem/Client/Unix/UnixOwner.h"

class FileAttributeManager;

class UnixPermissionsHelper
{
public:
    static constexpr const char* MODE_ATTRIBUTE = "$vq.g";
    static constexpr const char* OWNER_ATTRIBUTE = "$vq.c";
    // The owner every entry without a stored one has: the process's real user and group.
    static const UnixPermissions::Owner DEFAULT_OWNER;

    explicit UnixPermissionsHelper(FileAttributeManager* attributes) : m_attributes(attributes) {}

    static uint32_t DefaultMode(FsEntry::Type kind);
    // The file-type bits of a kind (0 for a kind without any).
    static uint32_t TypeBits(FsEntry::Type kind);

    uint32_t GetMode(const LinkId& link, const FileId& file, FsEntry::Type kind) const;
    void SetMode(const LinkId& link, const FileId& file, FsEntry::Type kind, uint32_t mode) const;
    UnixPermissions::Owner GetOwner(const LinkId& link, const FileId& file) const;
    // Fields not given (0xFFFFFFFF) keep their stored value.
    void SetOwner(const LinkId& link, const FileId& file, const UnixPermissions::Owner& owner) const;

private:
    Tuple GetInternalXattr(const LinkId& link, const FileId& file, const std::string& name) const;
    void SetXattr(const LinkId& link, const FileId& file, const std::string& name, uint32_t visibility,
                  const ConstTuple& value) const;
    void CleanUpOwnerXattr(const LinkId& link, const FileId& file, Tuple stored) const;

    FileAttributeManager* m_attributes;
};
