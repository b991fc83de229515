#pragma once
// The parameters of a stored-procedure call of the metadata store: the procedure's name, two tuples whose
// meaning the procedure defines (the second may be replaced after construction), the size and key limits
// of the call and an optional version.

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

    std::string name;
    Tuple first;
    Tuple second;
    uint64_t maxSize;
    uint64_t maxKeys;
    std::optional<Version> version;
};
