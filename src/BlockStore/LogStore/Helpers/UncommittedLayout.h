#pragma once
// BlockStore::Layout::UncommittedLayout: what a write operation produced and has not committed yet.
//
//   rootPointer       the newest root; Uninitialized when none
//   baseDescriptors   descriptors of earlier operations that were not committed when this one started
//   newDescriptors    descriptors of this operation and of later ones merged into it
//   garbageMarkers    marker -> the file whose change produced it, in pointer order
//
// UncommittedLayoutHelper moves layouts between the operations of one file: Init on activation (a later
// operation builds on the earlier one's root and sees its descriptors as base; markers are not
// inherited), Replace when a later operation that finished first hands its layout to the earlier one it
// waits for. Descriptors are shared and never changed once added.

#include <map>
#include <memory>
#include <unordered_map>

#include "Common/FileId/FileId.h"
#include "Common/Logger/Logger.h"
#include "ObjectLayout/Descriptor.h"

namespace BlockStore
{
namespace Layout
{

using SharedDescriptor = std::shared_ptr<const ObjectLayout::Descriptor>;
using DescriptorMap = std::unordered_map<ObjectLayout::DescriptorId, SharedDescriptor>;
using GarbageMarkerMap = std::map<ObjectLayout::Pointer, FileId>;

class UncommittedLayout
{
public:
    UncommittedLayout()
    {
        baseDescriptors.max_load_factor(1.0f);
        newDescriptors.max_load_factor(1.0f);
    }

    ObjectLayout::Pointer rootPointer;
    DescriptorMap baseDescriptors;
    DescriptorMap newDescriptors;
    GarbageMarkerMap garbageMarkers;
};

class UncommittedLayoutHelper
{
public:
    static void InitUncommittedLayout(const UncommittedLayout& source, UncommittedLayout& destination);
    static void ReplaceUncommittedLayout(const UncommittedLayout& source, UncommittedLayout& destination,
                                         const Logger* logger);
};

} // namespace Layout
} // namespace BlockStore
