#pragma once
// What a request builder answers for a fetch from the hub: exactly one of nothing, one range, or a
// stored procedure call (name and argument tuple).

#include <string>
#include <variant>

#include "Common/Tuple/Tuple.h"

struct FetchProcedureCall
{
    std::string name;
    Tuple arguments;
};

template <class RangeT> using FetchRequest = std::variant<std::monostate, RangeT, FetchProcedureCall>;
