#pragma once
// An owned (key, value) pair of tuples, and its non-owning counterpart.

#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"

struct ConstKeyValue
{
    ConstTuple key;
    ConstTuple value;
};

struct KeyValue
{
    KeyValue() = default;
    KeyValue(Tuple&& k, Tuple&& v) : key(std::move(k)), value(std::move(v)) {}
    KeyValue(const ConstTuple& k, const ConstTuple& v) : key(k), value(v) {}
    explicit KeyValue(const ConstKeyValue& other) : key(other.key), value(other.value) {}

    Tuple key;
    Tuple value;
};
