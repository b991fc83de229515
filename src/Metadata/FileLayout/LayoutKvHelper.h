#pragma once
// The layout record codecs (see LayoutKvHelperBase.h):
//
//   format  live record          base pointer    garbage marker                               value of a marker
//   V4+     (2, F, 20) metadata  (2, F, 16) V11+  (1, F, ver, UUID, u8 flag: 0 data, 1 other)    data: (u32 offset,
//                                                                                                 u32 size); descr:
//                                                                                                 (u32 header, u32 0);
//                                                                                                 nil: ()
//   V3      (2, 1, F) pointer    -               (2, 2, UUID)                                  (u8 type [, u32 header])
//
// ObjectLayout::LayoutKvHelper uses the node record facade of the format (shared, so the notification
// filter it hands out outlives it); ObjectLayout::V3::LayoutKvHelper keeps its two base keys.

#include <memory>

#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace ObjectLayout
{

class LayoutKvHelper : public LayoutKvHelperBase
{
public:
    static constexpr uint8_t GarbageKeySpace = 1;

    // Without a facade only the garbage operations may be used.
    explicit LayoutKvHelper(std::shared_ptr<const NodeKvHelper> node) : m_node(std::move(node)) {}

    Tuple MakeRootPointerValue(const Pointer& pointer) const override;
    Tuple MakeExternalMetadataValue(const BasePointer& pointer, const ExternalFileMetadata& metadata) const override;
    Tuple MakeBasePointerKey(const FileId& file) const override;
    Tuple MakeBasePointerValue(const BasePointer& pointer) const override;
    std::optional<Pointer> ParseRootPointerValue(const ConstTuple& value) const override;
    Info ParseInfoValue(const ConstTuple& value) const override;
    void ParsePartialInfo(const ConstTuple& key, const ConstTuple& value, Info* info) const override;
    TupleRange GetGarbageKeyRange(const ConstTuple& start) const override;
    Tuple MakeLiveKey(const FileId& file) const override;
    TupleRange MakeLayoutKeyRange(const FileId& file) const override;
    bool IsLiveKey(const ConstTuple& key) const override;
    bool IsGarbageKey(const ConstTuple& key) const override;
    FileId LiveKeyToLogicalId(const ConstTuple& key) const override;
    Tuple MakeGarbageKey(const FileId& file, const Pointer& pointer) const override;
    Tuple MakeLegacyGarbageKey(const Uuid&) const override { return Tuple(); }
    Tuple MakeGarbageValue(const Pointer& pointer) const override;
    void ParseGarbageKeyValue(const ConstTuple& key, const ConstTuple& value, GarbageMarker* marker) const override;
    std::function<bool(const ConstTuple& key)> GetLayoutNotificationFilter() const override;

private:
    const NodeKvHelper& Node() const;

    std::shared_ptr<const NodeKvHelper> m_node;
};

namespace V3
{
class LayoutKvHelper : public LayoutKvHelperBase
{
public:
    LayoutKvHelper();

    Tuple MakeRootPointerValue(const Pointer& pointer) const override;
    // The three throw VolmarkVersionException "Base root pointer is not supported in volmark versions V3".
    Tuple MakeExternalMetadataValue(const BasePointer& pointer, const ExternalFileMetadata& metadata) const override;
    Tuple MakeBasePointerKey(const FileId& file) const override;
    Tuple MakeBasePointerValue(const BasePointer& pointer) const override;
    std::optional<Pointer> ParseRootPointerValue(const ConstTuple& value) const override;
    Info ParseInfoValue(const ConstTuple& value) const override;
    void ParsePartialInfo(const ConstTuple& key, const ConstTuple& value, Info* info) const override;
    TupleRange GetGarbageKeyRange(const ConstTuple& start) const override;
    Tuple MakeLiveKey(const FileId& file) const override;
    TupleRange MakeLayoutKeyRange(const FileId& file) const override;
    bool IsLiveKey(const ConstTuple& key) const override;
    bool IsGarbageKey(const ConstTuple& key) const override;
    FileId LiveKeyToLogicalId(const ConstTuple& key) const override;
    Tuple MakeGarbageKey(const FileId& file, const Pointer& pointer) const override;
    Tuple MakeLegacyGarbageKey(const Uuid& id) const override;
    Tuple MakeGarbageValue(const Pointer& pointer) const override;
    void ParseGarbageKeyValue(const ConstTuple& key, const ConstTuple& value, GarbageMarker* marker) const override;
    std::function<bool(const ConstTuple& key)> GetLayoutNotificationFilter() const override;

    // (2, 2): the base key of every V3 garbage marker.
    static Tuple MakeGarbageBaseKey();

private:
    Tuple m_liveBase;
    Tuple m_garbageBase;
};
} // namespace V3

} // namespace ObjectLayout
