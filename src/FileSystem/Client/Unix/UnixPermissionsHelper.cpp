#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"

#include <unistd.h>

#include "Common/Buffers/MutableBuffer.h"
#include "Metadata/AttributeVisibility.h"
#include "Metadata/FileAttributeManager.h"

using UnixPermissions::Owner;

const Owner UnixPermissionsHelper::DEFAULT_OWNER{uint32_t(getuid()), uint32_t(getgid())};

namespace
{
constexpr uint32_t TYPE_MASK = 0xF000;

bool IsUInt32(const ConstTuple& tuple, size_t index)
{
    return tuple.ElementCount() > index && tuple.Get(index).GetType() == TupleElementType::UInt32;
}

bool IsResetOwner(const ConstTuple& tuple)
{
    return tuple.IsEmpty() || tuple.Get(0).GetType() == TupleElementType::Empty;
}

// A stored owner field: its value, 0xFFFFFFFF when it is missing or of another kind.
uint32_t OwnerField(const ConstTuple& tuple, size_t index)
{
    return IsUInt32(tuple, index) ? uint32_t(tuple.Get(index).GetScalar()) : Owner::NotGiven;
}
} // namespace

uint32_t UnixPermissionsHelper::DefaultMode(FsEntry::Type kind)
{
    switch (kind)
    {
    case FsEntry::File:
        return 0100644;
    case FsEntry::Dir:
        return 040755;
    case FsEntry::Link:
        return 0120777;
    default:
        return 0777;
    }
}

uint32_t UnixPermissionsHelper::TypeBits(FsEntry::Type kind)
{
    return DefaultMode(kind) & TYPE_MASK;
}

Tuple UnixPermissionsHelper::GetInternalXattr(const LinkId& link, const FileId& file, const std::string& name) const
{
    MutableBuffer out;
    if (!m_attributes->GetAttribute(link, file, GetAttrParams{name, 0, 0}, &out) || out.Size() == 0)
        return Tuple();
    return Tuple(ConstTuple(out.Data(), out.Size()));
}

void UnixPermissionsHelper::SetXattr(const LinkId& link, const FileId& file, const std::string& name,
                                     uint32_t visibility, const ConstTuple& value) const
{
    m_attributes->SetAttribute(link, file, SetAttrParams{name, visibility, 0, 0}, value.ToMemRange(), {});
}

uint32_t UnixPermissionsHelper::GetMode(const LinkId& link, const FileId& file, FsEntry::Type kind) const
{
    const Tuple stored = GetInternalXattr(link, file, MODE_ATTRIBUTE);
    if (IsUInt32(stored, 0))
        return uint32_t(stored.Get(0).GetScalar());
    return DefaultMode(kind);
}

void UnixPermissionsHelper::SetMode(const LinkId& link, const FileId& file, FsEntry::Type kind, uint32_t mode) const
{
    // chmod passes permission bits alone; the entry's kind supplies the type, so that a changed mode is never
    // taken for the default of "no kind" and dropped.
    if ((mode & TYPE_MASK) == 0)
        mode |= TypeBits(kind);
    if (GetMode(link, file, kind) == mode)
        return;
    Tuple stored = GetInternalXattr(link, file, MODE_ATTRIBUTE);
    if (mode == DefaultMode(kind) && stored.ElementCount() == 1)
    {
        m_attributes->RemoveAttribute(file, MODE_ATTRIBUTE);
        return;
    }
    if (stored.IsEmpty())
        stored = Tuple::Make(mode);
    else
        stored.Set(0, TupleElement(mode));
    SetXattr(link, file, MODE_ATTRIBUTE, AttributeVisibilities::UserNamespace, stored);
}

Owner UnixPermissionsHelper::GetOwner(const LinkId& link, const FileId& file) const
{
    const Tuple stored = GetInternalXattr(link, file, OWNER_ATTRIBUTE);
    if (IsResetOwner(stored))
        return DEFAULT_OWNER;
    const uint32_t uid = OwnerField(stored, 0);
    const uint32_t gid = OwnerField(stored, 1);
    return Owner{uid == Owner::NotGiven ? DEFAULT_OWNER.uid : uid, gid == Owner::NotGiven ? DEFAULT_OWNER.gid : gid};
}

void UnixPermissionsHelper::SetOwner(const LinkId& link, const FileId& file, const Owner& owner) const
{
    if (owner.uid == Owner::NotGiven && owner.gid == Owner::NotGiven)
        return;
    Tuple stored = GetInternalXattr(link, file, OWNER_ATTRIBUTE);
    const bool hasStored = !IsResetOwner(stored);
    Owner next = owner;
    if (hasStored)
    {
        const Owner old{OwnerField(stored, 0), OwnerField(stored, 1)};
        if (next.uid == Owner::NotGiven)
            next.uid = old.uid;
        if (next.gid == Owner::NotGiven)
            next.gid = old.gid;
        if (next == old)
            return;
    }
    const bool uidDiffers = next.uid != Owner::NotGiven && next.uid != DEFAULT_OWNER.uid;
    const bool gidDiffers = next.gid != Owner::NotGiven && next.gid != DEFAULT_OWNER.gid;
    if (uidDiffers || gidDiffers)
    {
        stored.Set(0, TupleElement(next.uid));
        stored.Set(1, TupleElement(next.gid));
        SetXattr(link, file, OWNER_ATTRIBUTE, AttributeVisibilities::ThisNode, stored);
    }
    else if (hasStored)
        CleanUpOwnerXattr(link, file, std::move(stored));
}

void UnixPermissionsHelper::CleanUpOwnerXattr(const LinkId& link, const FileId& file, Tuple stored) const
{
    if (stored.ElementCount() >= 3)
    {
        stored.Set(0, TupleElement(TupleElementEmpty));
        stored.Set(1, TupleElement(TupleElementEmpty));
        SetXattr(link, file, OWNER_ATTRIBUTE, AttributeVisibilities::ThisNode, stored);
    }
    else
        m_attributes->RemoveAttribute(file, OWNER_ATTRIBUTE);
}
