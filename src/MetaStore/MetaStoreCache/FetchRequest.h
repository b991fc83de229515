#pragma once
// What a request builder answers for a fetch from the hub: exactly one of nothing (the builder declines),
// one range, or a stored procedure call (name and argument tuple). The alternative's index is the
// request's kind: None 0, Range 1, StoredProc 2.
//
// Two requests are equal when their kinds are: two None always, two ranges when both ends are equal, two
// calls when the names are byte-equal and the argument tuples compare equal. The text form is empty for
// None, the range's text for a range, the name followed at once by the arguments' text for a call.

#include <cstdint>
#include <string>
#include <variant>

#include "Common/Tuple/Tuple.h"

struct FetchProcedureCall
{
    std::string name;
    Tuple arguments;

    bool operator==(const FetchProcedureCall& other) const
    {
        return name == other.name && arguments.Compare(other.arguments) == 0;
    }
    std::string ToString() const { return name + arguments.ToPrettyString(); }
};

template <class RangeT> using FetchRequest = std::variant<std::monostate, RangeT, FetchProcedureCall>;

enum class FetchRequestKind : uint8_t
{
    None = 0,
    Range = 1,
    StoredProc = 2,
};

template <class RangeT> FetchRequestKind GetFetchRequestKind(const FetchRequest<RangeT>& request)
{
    return static_cast<FetchRequestKind>(request.index());
}

template <class RangeT> std::string FetchRequestToString(const FetchRequest<RangeT>& request)
{
    if (const auto* range = std::get_if<RangeT>(&request))
        return range->ToString();
    if (const auto* call = std::get_if<FetchProcedureCall>(&request))
        return call->ToString();
    return std::string();
}
