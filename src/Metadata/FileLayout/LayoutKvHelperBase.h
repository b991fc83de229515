#pragma once
// The layout record codec of a volmark: a file's live layout record (its root pointer), its base pointer,
// the garbage markers of cloud objects that hold no live data any more, the filter of layout keys the log
// store registers with the metadata store, and the object keys of the volmark's cloud objects.
// CreateHelper picks the codec of the format (LayoutKvHelper.h). The operations beyond the three the log
// store calls have bodies that throw NotImplementedException, so that doubles may implement only those.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/FileId/FileId.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/TupleRange.h"
#include "Metadata/FileMetadata.h"
#include "ObjectLayout/LayoutInfo.h"

namespace ObjectLayout
{

class LayoutKvHelperBase
{
public:
    // One garbage record: the object and what of it the pointer described. V3 markers keep no file id,
    // version or size; a nil pointer's marker keeps no sizes.
    struct GarbageMarker
    {
        std::optional<FileId> fileId;
        std::optional<Version> version;
        Uuid physId{};
        uint8_t type = 0;
        std::optional<uint32_t> offsetOrHeaderSize;
        std::optional<uint32_t> size;
    };

    virtual ~LayoutKvHelperBase() = default;

    // Accepts the keys of the volmark's layout records.
    virtual std::function<bool(const ConstTuple& key)> GetLayoutNotificationFilter() const = 0;
    // True for the live layout key of a file.
    virtual bool IsLiveKey(const ConstTuple& key) const = 0;
    // The file of a live layout key.
    virtual FileId LiveKeyToLogicalId(const ConstTuple& key) const = 0;

    virtual Tuple MakeRootPointerValue(const Pointer&) const { NotImplemented(); }
    virtual Tuple MakeExternalMetadataValue(const BasePointer&, const ExternalFileMetadata&) const { NotImplemented(); }
    virtual Tuple MakeBasePointerKey(const FileId&) const { NotImplemented(); }
    virtual Tuple MakeBasePointerValue(const BasePointer&) const { NotImplemented(); }
    virtual std::optional<Pointer> ParseRootPointerValue(const ConstTuple&) const { NotImplemented(); }
    virtual Info ParseInfoValue(const ConstTuple&) const { NotImplemented(); }
    // Merges one layout record of a file (read in any order) into `info`.
    virtual void ParsePartialInfo(const ConstTuple&, const ConstTuple&, Info*) const { NotImplemented(); }
    // Every garbage key (empty start), or from `start` to the end of the garbage space.
    virtual TupleRange GetGarbageKeyRange(const ConstTuple&) const { NotImplemented(); }
    virtual Tuple MakeLiveKey(const FileId&) const { NotImplemented(); }
    virtual TupleRange MakeLayoutKeyRange(const FileId&) const { NotImplemented(); }
    virtual bool IsGarbageKey(const ConstTuple&) const { NotImplemented(); }
    virtual Tuple MakeGarbageKey(const FileId&, const Pointer&) const { NotImplemented(); }
    virtual Tuple MakeLegacyGarbageKey(const Uuid&) const { NotImplemented(); }
    virtual Tuple MakeGarbageValue(const Pointer&) const { NotImplemented(); }
    virtual void ParseGarbageKeyValue(const ConstTuple&, const ConstTuple&, GarbageMarker*) const { NotImplemented(); }

    // ObjectLayout::V3::LayoutKvHelper for key stack 1, ObjectLayout::LayoutKvHelper over the node record
    // facade of the format otherwise (MakeKeyStackVersion's refusals pass through).
    static std::unique_ptr<LayoutKvHelperBase> CreateHelper(VolmarkVersion version);

    // The name when the prefix is empty, else prefix + "/" + name.
    static std::string CreateObjectKey(const std::string& name, const std::string& objectPrefix)
    {
        return objectPrefix.empty() ? name : objectPrefix + "/" + name;
    }
    static std::string CreateObjectKey(const Uuid& id, const std::string& objectPrefix)
    {
        return CreateObjectKey(::ToString(id), objectPrefix);
    }

private:
    [[noreturn]] static void NotImplemented()
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
    }
};

} // namespace ObjectLayout
