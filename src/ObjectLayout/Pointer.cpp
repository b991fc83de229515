#include "ObjectLayout/Pointer.h"

#include <cstring>
#include <sstream>
#include <tuple>

namespace ObjectLayout
{

const char* ToString(PointerType type)
{
    switch (type)
    {
    case PointerType::Uninitialized:
        return "uninitialized";
    case PointerType::Data:
        return "data";
    case PointerType::Descr:
        return "descr";
    case PointerType::Nil:
        return "nil";
    }
    return "unknown";
}

size_t Pointer::CalculateBlockPtrSize()
{
    return 24 + Version::GetByteLength();
}

bool Pointer::operator<(const Pointer& other) const
{
    int byId = std::memcmp(physId.data, other.physId.data, 16);
    if (byId != 0)
        return byId < 0;
    return std::make_tuple(static_cast<uint8_t>(type), version, data.offset, data.size) <
           std::make_tuple(static_cast<uint8_t>(other.type), other.version, other.data.offset, other.data.size);
}

bool Pointer::operator==(const Pointer& other) const
{
    return physId == other.physId && type == other.type && version == other.version &&
           data.offset == other.data.offset && data.size == other.data.size;
}

std::string Pointer::ToString() const
{
    std::ostringstream os;
    os << "Pointer(physId=" << ::ToString(physId) << ", type=" << ObjectLayout::ToString(type)
       << ", ver=" << version.ToString() << ", noData=" << (noData ? "true" : "false");
    if (type == PointerType::Descr)
        os << ", descr.headerSize=" << descr.headerSize << ", descr.index=" << descr.index;
    else if (type == PointerType::Data)
        os << ", data.offset=" << data.offset << ", data.size=" << data.size;
    os << ")";
    return std::move(os).str();
}

std::ostream& operator<<(std::ostream& os, const Pointer& pointer)
{
    return os << pointer.ToString();
}

} // namespace ObjectLayout
