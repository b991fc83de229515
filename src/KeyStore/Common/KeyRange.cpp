#include "KeyStore/Common/KeyRange.h"

KeyRange::KeyRange(MemRange beginKey, MemRange endKey) : begin(beginKey), end(endKey) {}

KeyRange::KeyRange(const KeyRange& other) : begin(other.begin), end(other.end) {}

KeyRange& KeyRange::operator=(const KeyRange& other)
{
    if (this != &other)
    {
        begin = other.begin;
        end = other.end;
    }
    return *this;
}

void KeyRange::MoveFrom(KeyRange&& other)
{
    if (this == &other)
        return;
    begin = std::move(other.begin);
    end = std::move(other.end);
    other.begin.Clear();
    other.end.Clear();
}

MemRange KeyRange::BeginRange() const
{
    return begin.ToMemRange();
}

MemRange KeyRange::EndRange() const
{
    return end.ToMemRange();
}
