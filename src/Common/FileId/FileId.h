#pragma once
// FileId: the identity of a file or directory, a Version taken from a node's counter when the entry was
// created. The nil id is Version::Zero. In tuples a FileId is a Version element.
//
// Text: "<nil>" for the nil id, otherwise "<node>:<counter>". FromString refuses "<nil>"; "0:0" is nil.
// Order: node id, then counter, both unsigned.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Common/ExternalId/ExternalId.h"
#include "Common/Tuple/TupleElement.h"

class FileId
{
public:
    constexpr FileId() = default;
    constexpr explicit FileId(const Version& version) : m_version(version) {}
    // Reserved ids (such as the root directory) take the version unchanged.
    static FileId MakeReserved(const Version& version) { return FileId(version); }

    const Version& GetVersion() const { return m_version; }
    bool IsNil() const { return m_version == Version::Zero; }

    bool operator==(const FileId& other) const { return m_version == other.m_version; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
    bool operator<(const FileId& other) const { return m_version < other.m_version; }

    // Empty text throws InvalidArgumentException "Empty FileId", text without ":" "Invalid FileId: " + text;
    // the rest is parsed by Version::FromString.
    static FileId FromString(const std::string& text);

    TupleElement ToTupleElement() const { return TupleElement(m_version); }
    operator TupleElement() const { return ToTupleElement(); }
    // The version held by a Version element.
    static FileId FromTupleElement(const TupleElement& element);

    // A compact label, not a unique identity (see ExternalId.h).
    ExternalId ToExternal() const { return ExternalId::Make(*this); }

private:
    Version m_version;
};

std::string ToString(const FileId& id);
std::ostream& operator<<(std::ostream& os, const FileId& id);
// "[" then " <id>" for each id, then "]".
std::ostream& operator<<(std::ostream& os, const std::vector<FileId>& ids);

template <> struct std::hash<FileId>
{
    size_t operator()(const FileId& id) const noexcept { return static_cast<size_t>(id.ToExternal().value); }
};

// A file id with a name.
struct FileIdEntry
{
    FileId id;
    std::string name;

    FileIdEntry() = default;
    FileIdEntry(const FileId& fileId, std::string entryName) : id(fileId), name(std::move(entryName)) {}
    bool operator==(const FileIdEntry& other) const { return id == other.id && name == other.name; }

    // One shared instance with the nil id and an empty name.
    static const FileIdEntry& Empty();
};

// A parent id that may be absent: present exactly when made from a non-nil id.
class OptionalParentId
{
public:
    OptionalParentId() = default;
    OptionalParentId(const FileId& id) : m_id(id), m_present(!id.IsNil()) {}

    bool IsPresent() const { return m_present; }
    const FileId& Get() const { return m_id; }

private:
    FileId m_id;
    bool m_present = false;
};
