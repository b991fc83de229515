#include "Common/FileId/FileId.h"

#include "Common/Exception/CommonExceptions.h"

FileId FileId::FromString(const std::string& text)
{
    if (text.empty())
        VELOR_THROW(InvalidArgumentException("Empty FileId"));
    if (text.find(':') == std::string::npos)
        VELOR_THROW(InvalidArgumentException("Invalid FileId: " + text));
    return FileId(Version::FromString(text));
}

FileId FileId::FromTupleElement(const TupleElement& element)
{
    return FileId(element.AsVersion());
}

std::string ToString(const FileId& id)
{
    return id.IsNil() ? std::string("<nil>") : id.GetVersion().ToString();
}

std::ostream& operator<<(std::ostream& os, const FileId& id)
{
    return os << ToString(id);
}

std::ostream& operator<<(std::ostream& os, const std::vector<FileId>& ids)
{
    os << '[';
    for (const FileId& id : ids)
        os << ' ' << id;
    return os << ']';
}

const FileIdEntry& FileIdEntry::Empty()
{
    static const FileIdEntry empty;
    return empty;
}
