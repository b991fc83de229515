#pragma once
// Partial values: an application value whose elements may be the markers
//
//   __any__         (tag 9)    keep the stored element at this position (an empty element when the
//                              stored value has none)
//   __any_suffix__  (tag 255)  keep the stored elements from this position on
//
// Every other element replaces the stored element at its position; without __any_suffix__ the result
// has as many elements as the partial value. Examples: (any, x1, any suffix) over (e1, e2, e3, e4) gives
// (e1, x1, e3, e4); (any, x1) over () gives (__empty__, x1).
//
// Compose(first, second) is the partial value equal to applying first and then second: for every stored
// value s, Materialize(s, Compose(p1, p2)) == Materialize(Materialize(s, p1), p2).

#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"

namespace PartialValue
{
// True when a top-level element of `value` is one of the two markers.
bool HasMarkers(const ConstTuple& value);
// The full value of `partial` written over `stored`, in adaptive encoding.
Tuple Materialize(const ConstTuple& stored, const ConstTuple& partial);
Tuple Compose(const ConstTuple& first, const ConstTuple& second);
} // namespace PartialValue
