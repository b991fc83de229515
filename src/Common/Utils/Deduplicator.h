#pragma once
// A bounded memory of recently seen texts, so that a repeated diagnostic is logged once.
//
// Holds at most `capacity` texts in arrival order; a new text beyond that evicts the oldest. A duplicate
// changes nothing (its age is not refreshed). A capacity of 0 remembers nothing: every text is new.
//
// Not thread-safe: the owner guards it.

#include <cstdint>
#include <string>
#include <vector>

class Deduplicator
{
public:
    explicit Deduplicator(uint32_t capacity);

    bool HasDuplicate(const std::string& text) const;
    // True when `text` was not held before.
    bool Insert(const std::string& text);

private:
    std::vector<std::string> m_texts;
    uint32_t m_capacity;
};
