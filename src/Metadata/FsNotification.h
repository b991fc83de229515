#pragma once
// The notifications the namespace and attribute managers make of remote changes, handed to the file
// system actor as a vector of unique pointers to FsNotification. The kind byte tells the class:
//
//   kind  class                                  fields after the kind
//   0     MetadataNotification                   FileId (the file's metadata record changed)
//   1     PathChangedNotification                LinkId, type (a name entry appeared or was rewritten)
//   2     PathMovedNotification                  LinkId, old name, type, new parent, old parent
//   3     PathDelNotification                    LinkId, parent, name, type (a name entry disappeared)
//   4     AttrNotification                       FileId, attribute name (an attribute changed)
//   5     DataSizeChangedNotification            u64 (volmark data size)
//   6     EntriesNumberChangedNotification       u64 (entry count)
//   7     FileIdDeletedNotification              FileId (the file's metadata record was deleted)
//   8     UsedStorageChangedNotification         u64
//   9     ExternalFilesSizeChangedNotification   u64
//   10    ExternalFilesCountChangedNotification  u64

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"

enum class FsNotificationType : uint8_t
{
    Metadata = 0,
    PathChanged = 1,
    PathMoved = 2,
    PathDel = 3,
    Attr = 4,
    DataSize = 5,
    EntriesNumber = 6,
    FileIdDeleted = 7,
    UsedStorage = 8,
    ExternalFilesSize = 9,
    ExternalFilesCount = 10,
};

class FsNotification
{
public:
    explicit FsNotification(FsNotificationType type_) : type(type_) {}
    virtual ~FsNotification() = default;
    FsNotificationType type;
};

using FsNotifications = std::vector<std::unique_ptr<FsNotification>>;

class INodeNotification : public FsNotification
{
public:
    INodeNotification(FsNotificationType type_, const FileId& id_) : FsNotification(type_), id(id_) {}
    FileId id;
};

class MetadataNotification : public INodeNotification
{
public:
    explicit MetadataNotification(const FileId& id_) : INodeNotification(FsNotificationType::Metadata, id_) {}
};

class AttrNotification : public INodeNotification
{
public:
    AttrNotification(const FileId& id_, std::string name_)
        : INodeNotification(FsNotificationType::Attr, id_), name(std::move(name_))
    {
    }
    std::string name;
};

class FileIdDeletedNotification : public INodeNotification
{
public:
    explicit FileIdDeletedNotification(const FileId& id_) : INodeNotification(FsNotificationType::FileIdDeleted, id_) {}
};

class LinkNotification : public FsNotification
{
public:
    LinkNotification(FsNotificationType type_, const LinkId& link_) : FsNotification(type_), link(link_) {}
    LinkId link;
};

class PathChangedNotification : public LinkNotification
{
public:
    PathChangedNotification(const LinkId& link_, FsEntry::Type entryType_)
        : LinkNotification(FsNotificationType::PathChanged, link_), entryType(entryType_)
    {
    }
    FsEntry::Type entryType;
};

class PathMovedNotificationBase : public LinkNotification
{
public:
    explicit PathMovedNotificationBase(const LinkId& link_) : LinkNotification(FsNotificationType::PathMoved, link_) {}
    std::string oldName;
    FsEntry::Type entryType{};
    LinkId newParent;
};

class PathMovedNotification : public PathMovedNotificationBase
{
public:
    explicit PathMovedNotification(const LinkId& link_) : PathMovedNotificationBase(link_) {}
    LinkId oldParent;
};

class PathDelNotification : public LinkNotification
{
public:
    PathDelNotification() : LinkNotification(FsNotificationType::PathDel, LinkId()) {}
    LinkId parent;
    std::string name;
    FsEntry::Type entryType{};
};

class StatsNotification : public FsNotification
{
public:
    StatsNotification(FsNotificationType type_, uint64_t value_) : FsNotification(type_), value(value_) {}
    uint64_t value;
};

#define VELOR_STATS_NOTIFICATION(Name, Kind)                                                                           \
    class Name : public StatsNotification                                                                              \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit Name(uint64_t value_) : StatsNotification(FsNotificationType::Kind, value_) {}                        \
    }

VELOR_STATS_NOTIFICATION(DataSizeChangedNotification, DataSize);
VELOR_STATS_NOTIFICATION(EntriesNumberChangedNotification, EntriesNumber);
VELOR_STATS_NOTIFICATION(UsedStorageChangedNotification, UsedStorage);
VELOR_STATS_NOTIFICATION(ExternalFilesSizeChangedNotification, ExternalFilesSize);
VELOR_STATS_NOTIFICATION(ExternalFilesCountChangedNotification, ExternalFilesCount);

#undef VELOR_STATS_NOTIFICATION
