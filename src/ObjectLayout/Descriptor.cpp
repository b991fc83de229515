#include "ObjectLayout/Descriptor.h"

#include <sstream>

#include <boost/functional/hash.hpp>

#include "Common/Exception/CommonExceptions.h"

namespace ObjectLayout
{

Descriptor::Descriptor(uint8_t level, const FileId& fileId, uint32_t startBlock)
    : m_fileId(fileId), m_startBlock(startBlock), m_level(level)
{
    Init();
}

Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_fileId(other.m_fileId), m_granularity(other.m_granularity), m_startBlock(other.m_startBlock),
      m_flags(other.m_flags), m_level(other.m_level), m_pointers(std::move(other.m_pointers))
{
    other = Descriptor();
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other)
    {
        m_fileId = other.m_fileId;
        m_granularity = other.m_granularity;
        m_startBlock = other.m_startBlock;
        m_flags = other.m_flags;
        m_level = other.m_level;
        m_pointers = std::move(other.m_pointers);
        other.m_fileId = FileId();
        other.m_granularity = 0;
        other.m_startBlock = 0;
        other.m_flags = 0;
        other.m_level = 0;
        other.m_pointers.clear();
    }
    return *this;
}

void Descriptor::Init()
{
    if (m_level == 0)
        VELOR_THROW(AssertionFailedException("Uninitialized descriptor level"));
    if (m_granularity != 0)
        VELOR_THROW(AssertionFailedException("Already initialized"));
    uint64_t granularity = CalculatePointerGranularity(m_level);
    if (granularity == 0)
        VELOR_THROW(AssertionFailedException("Zero capacity"));
    if (m_startBlock % (granularity * MAX_POINTERS) != 0)
        VELOR_THROW(AssertionFailedException("StartBlockId doesn't correspond to descriptor's level"), m_startBlock,
                    int(m_level));
    m_granularity = granularity;
}

void Descriptor::CheckLevel() const
{
    if (m_level == 0)
        VELOR_THROW(AssertionFailedException("Uninitialized descriptor level"));
}

uint32_t Descriptor::CalculatePointerGranularity(uint8_t level)
{
    if (level < 1 || level > MAX_LEVEL)
        VELOR_THROW(InvalidArgumentException("Invalid descriptor level"), int(level));
    uint32_t granularity = 1;
    for (uint8_t i = 1; i < level; ++i)
        granularity *= MAX_POINTERS;
    return granularity;
}

uint64_t Descriptor::CalculateDescriptorCapacity(uint8_t level)
{
    if (level > MAX_LEVEL)
        VELOR_THROW(InvalidArgumentException("Invalid descriptor level"), int(level));
    uint64_t capacity = 1;
    for (uint8_t i = 0; i < level; ++i)
        capacity *= MAX_POINTERS;
    return capacity;
}

uint8_t Descriptor::CalculateLevelFor(uint32_t block)
{
    uint8_t level = 1;
    while (level < MAX_LEVEL && CalculateDescriptorCapacity(level) <= block)
        ++level;
    return level;
}

int32_t Descriptor::GetPointerIndex(uint32_t block) const
{
    CheckLevel();
    if (block < m_startBlock || uint64_t(block) >= uint64_t(m_startBlock) + MAX_POINTERS * m_granularity)
        return -1;
    return static_cast<int32_t>((block - m_startBlock) / m_granularity);
}

Pointer Descriptor::FindPointer(uint32_t block) const
{
    int32_t index = GetPointerIndex(block);
    if (index < 0 || size_t(index) >= m_pointers.size())
        return Pointer();
    return m_pointers[index];
}

Pointer Descriptor::GetPointer(uint16_t index) const
{
    CheckLevel();
    if (index >= MAX_POINTERS)
        VELOR_THROW(AssertionFailedException("parameter 'index' out of bounds"), index);
    if (index >= m_pointers.size())
        return Pointer();
    return m_pointers[index];
}

static PointerType RequiredType(uint8_t level)
{
    return level == 1 ? PointerType::Data : PointerType::Descr;
}

void Descriptor::SetPointer(uint16_t index, const Pointer& pointer)
{
    if (m_level == 0 || pointer.type != RequiredType(m_level))
        VELOR_THROW(AssertionFailedException("Trying to set invalid pointer type"), int(m_level),
                    ToString(pointer.type));
    if (index >= MAX_POINTERS)
        VELOR_THROW(AssertionFailedException("parameter 'index' out of bounds"), index);
    while (m_pointers.size() <= index)
        PushBack(Pointer());
    m_pointers[index] = pointer;
}

void Descriptor::Append(const Pointer& pointer)
{
    if (m_level == 0 || pointer.type != RequiredType(m_level))
        VELOR_THROW(AssertionFailedException("Trying to append invalid pointer type"), int(m_level),
                    ToString(pointer.type));
    if (m_pointers.size() >= MAX_POINTERS)
        VELOR_THROW(AssertionFailedException("Max number of layout pointers exceeded"));
    PushBack(pointer);
}

void Descriptor::PushBack(const Pointer& pointer)
{
    // Never hold room for more than 128 pointers: past 64 the next growth goes straight to 128.
    if (m_pointers.size() == m_pointers.capacity() && m_pointers.size() > 64 && m_pointers.size() < MAX_POINTERS)
        m_pointers.reserve(MAX_POINTERS);
    m_pointers.push_back(pointer);
}

void Descriptor::TrimTrailing()
{
    while (!m_pointers.empty() && m_pointers.back().IsUninitialized())
        m_pointers.pop_back();
}

void Descriptor::ClearPointer(uint16_t index)
{
    if (index >= MAX_POINTERS)
        VELOR_THROW(AssertionFailedException("parameter 'index' out of bounds"), index);
    if (index >= m_pointers.size())
        return;
    if (index + 1u < m_pointers.size())
    {
        m_pointers[index] = Pointer();
        return;
    }
    m_pointers.pop_back();
    TrimTrailing();
}

void Descriptor::Truncate(uint16_t count)
{
    if (count >= m_pointers.size())
        return;
    m_pointers.resize(count);
    TrimTrailing();
}

bool Descriptor::UpdateBlockInfo(uint32_t block, const Uuid& id, Pointer::DescriptorInfo info)
{
    int32_t index = GetPointerIndex(block);
    if (index < 0)
        return false;
    SetPointer(static_cast<uint16_t>(index), Pointer(id, info, Version::Zero));
    return true;
}

bool Descriptor::UpdateBlockInfo(uint32_t block, const Uuid& id, Pointer::BlockInfo info, const Version& version)
{
    int32_t index = GetPointerIndex(block);
    if (index < 0)
        return false;
    SetPointer(static_cast<uint16_t>(index), Pointer(id, info, version));
    return true;
}

bool Descriptor::SetFlag(uint32_t flag, bool on)
{
    bool was = (m_flags & flag) != 0;
    m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
    return was;
}

bool Descriptor::operator==(const Descriptor& other) const
{
    return m_fileId == other.m_fileId && m_granularity == other.m_granularity && m_startBlock == other.m_startBlock &&
           m_flags == other.m_flags && m_level == other.m_level && m_pointers == other.m_pointers;
}

std::ostream& operator<<(std::ostream& os, const DescriptorId& id)
{
    return os << "{" << ::ToString(id.physId) << ", " << id.index << "}";
}

size_t DescriptorIdHash::operator()(const DescriptorId& id) const
{
    size_t seed = boost::hash_range(id.physId.begin(), id.physId.end());
    boost::hash_combine(seed, id.index);
    return seed;
}

std::ostream& operator<<(std::ostream& os, const LayoutPathEntry& entry)
{
    os << "{" << entry.pointer << ", ";
    if (entry.descriptor.Empty())
        os << "empty descr";
    else
        os << "descr.level=" << int(entry.descriptor.GetLevel())
           << ", descr.startBlock=" << entry.descriptor.GetStartBlock();
    return os << "}";
}

std::string ToString(const LayoutPath& path)
{
    std::ostringstream os;
    os << "[";
    for (size_t i = 0; i < path.size(); ++i)
        os << (i ? ", " : "") << path[i];
    os << "]";
    return std::move(os).str();
}

} // namespace ObjectLayout
