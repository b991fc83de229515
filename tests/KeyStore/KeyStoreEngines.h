#pragma once
// The engines the conformance suites run over.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "KeyStore/Common/KeyStore.h"

struct EngineFactory
{
    std::string name;
    // Makes a store (opened, for persistent engines) in a fresh directory.
    std::function<std::shared_ptr<KeyStore>(const boost::filesystem::path& directory)> make;
    // Flushes the way the engine's owner would (inside an actor for the asynchronous-flush wrapper).
    std::function<void(KeyStore& store)> flush;
};

std::vector<EngineFactory> AllByteEngines();

inline void PrintTo(const EngineFactory& engine, std::ostream* os)
{
    *os << engine.name;
}
