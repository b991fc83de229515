#pragma once
// Exceptions of the LMDB engine that callers may catch by type. Every other LMDB failure becomes one of
// the store's common exceptions (I/O, disk full, data corrupted) with the LMDB text; no return code
// reaches a caller as a number.

#include <exception>
#include <stdexcept>
#include <string>

// The memory map of an LMDB environment is full; the store's commit loop grows the map and retries.
class MapFullException : public std::exception
{
public:
    const char* what() const noexcept override { return "MDB_MAP_FULL"; }
};

// A snapshot or iterator was used after its read transaction became invalid: the store's map grew, the
// environment was re-opened, or the store was closed. Releasing it still works.
class InvalidIteratorException : public std::runtime_error
{
public:
    explicit InvalidIteratorException(const std::string& message) : std::runtime_error(message) {}
};
