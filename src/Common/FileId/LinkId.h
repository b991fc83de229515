#pragma once
// LinkId: the identity of one link of an entry, the name record in a parent directory through which the
// entry is reached. Like a FileId it wraps a Version and is written to tuples as a Version element, with the
// same text form ("<nil>" for the zero id, else "<node>:<counter>") and the same order.
//
// Up to format V10 every entry has exactly one link and its link id equals its file id; from V11 on a file
// may have several links, each with an id of its own. The two types therefore convert into each other only
// explicitly, so that a file id is never passed where a link id is meant by accident.

#include <functional>
#include <ostream>
#include <string>

#include "Common/FileId/FileId.h"

class LinkId
{
public:
    constexpr LinkId() = default;
    constexpr explicit LinkId(const Version& version) : m_version(version) {}
    // The link id that equals a file id (formats up to V10, and the first link of an entry).
    explicit LinkId(const FileId& id) : m_version(id.GetVersion()) {}

    const Version& GetVersion() const { return m_version; }
    bool IsNil() const { return m_version == Version::Zero; }
    // The file id with the same version.
    FileId ToFileId() const { return FileId(m_version); }
    explicit operator FileId() const { return ToFileId(); }

    bool operator==(const LinkId& other) const { return m_version == other.m_version; }
    bool operator!=(const LinkId& other) const { return !(*this == other); }
    bool operator<(const LinkId& other) const { return m_version < other.m_version; }

    TupleElement ToTupleElement() const { return TupleElement(m_version); }
    operator TupleElement() const { return ToTupleElement(); }
    // The version held by a Version element.
    static LinkId FromTupleElement(const TupleElement& element) { return LinkId(element.AsVersion()); }

private:
    Version m_version;
};

inline std::string ToString(const LinkId& id)
{
    return ToString(id.ToFileId());
}
inline std::ostream& operator<<(std::ostream& os, const LinkId& id)
{
    return os << id.ToFileId();
}

template <> struct std::hash<LinkId>
{
    size_t operator()(const LinkId& id) const noexcept { return std::hash<FileId>()(id.ToFileId()); }
};
