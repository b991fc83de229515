#pragma once
// The parameters of a stored-procedure call of the metadata store: the procedure's name, the from and to
// tuples whose meaning the procedure defines (the second may be replaced after construction, for example
// by a continuation cursor), the byte and key limits of its answer (all ones: unlimited), an optional
// version (the fetch version: which deletions the answer's data carry), and a trace id for the request
// tracing of the metadata store actors (0 unless set).
//
// ToString: the name directly followed by the first tuple's text form, "Proc(1, \"a\")".

#include <cstdint>
#include <optional>
#include <string>

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/QueryLimit.h"

struct ProcParams
{
    static constexpr uint64_t UNLIMITED_SIZE = QueryLimit::UNLIMITED_SIZE;
    static constexpr uint64_t UNLIMITED_KEYS = QueryLimit::UNLIMITED_KEYS;

    ProcParams(const std::string& procName, const ConstTuple& firstArgument, const ConstTuple& secondArgument,
               uint64_t sizeLimit, uint64_t keyLimit, const std::optional<Version>& callVersion)
        : name(procName), first(firstArgument), second(secondArgument), maxSize(sizeLimit), maxKeys(keyLimit),
          version(callVersion)
    {
    }

    std::string ToString() const { return name + first.ToPrettyString(); }

    std::string name;
    Tuple first;
    Tuple second;
    uint64_t maxSize;
    uint64_t maxKeys;
    std::optional<Version> version;
    uint64_t traceId = 0;
};
