// The "cache" REST handler, called directly over a running data cache actor: the JSON answers, the
// commands and what each refuses.

#include <sstream>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/NameValueCollection.h>
#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "BlockStore/Cache/CacheInfo.h"
#include "BlockStore/Cache/CachePerformance.h"
#include "BlockStore/Cache/CacheRest.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheControl;
using BlockStore::CacheRest;

class CacheRestTest : public AdapterFixture
{
protected:
    // The answer, or "error: " and the failure.
    std::string Request(const char* method, const std::string& path, const HttpParameters& parameters = {})
    {
        std::ostringstream out;
        const std::string failure = ThrownMessage(
            [&]
            {
                const std::string m = method;
                if (m == "GET")
                    rest->OnGet(path, HttpHeaders(), parameters, nullptr, &out);
                else if (m == "PUT")
                    rest->OnPut(path, HttpHeaders(), parameters, nullptr, &out);
                else if (m == "POST")
                    rest->OnPost(path, HttpHeaders(), parameters, nullptr, &out);
                else
                    rest->OnDelete(path, HttpHeaders(), parameters, nullptr, &out);
            });
        if (failure != NOTHING_THROWN)
        {
            EXPECT_EQ(out.str(), "") << "a failed request writes nothing";
            return "error: " + failure;
        }
        return out.str();
    }
    // The member names of a JSON answer in their written order, and the object.
    static std::vector<std::string> Keys(const std::string& text)
    {
        std::vector<std::string> keys;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (const size_t open = line.find('"'); open != std::string::npos)
                keys.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
        return keys;
    }
    static Poco::JSON::Object::Ptr Parse(const std::string& text)
    {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    }

    std::unique_ptr<CacheRest> rest;
};

TEST_F(CacheRestTest, TheInfoOfAStoppedCacheIsAllZero)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    rest = std::make_unique<CacheRest>(adapterRef);
    EXPECT_EQ(Request("GET", "info"), "{\n"
                                      "    \"availablePages\": 0,\n"
                                      "    \"backendWritesEnabled\": false,\n"
                                      "    \"dirtyBytes\": 0,\n"
                                      "    \"enabled\": false,\n"
                                      "    \"initializedPages\": 0,\n"
                                      "    \"maxConfiguredSize\": 0,\n"
                                      "    \"maxPinnableSize\": 0,\n"
                                      "    \"pageSize\": 0,\n"
                                      "    \"pinnedPages\": 0,\n"
                                      "    \"totalPages\": 0\n"
                                      "}");
    const std::string perf = Request("GET", "perf");
    const std::vector<std::string> keys = Keys(perf);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "backendWritesLimit",
                        "cachedBytes",
                        "dirtyBytes",
                        "failedBackendRequests",
                        "invalidateRequests",
                        "invalidatedRanges",
                        "maxBackendRequests",
                        "outstandingBackendWrites",
                        "outstandingInvalidations",
                        "outstandingPrefetches",
                        "outstandingReads",
                        "outstandingStoreReads",
                        "outstandingStoreWrites",
                        "outstandingWrites",
                        "persistedInvalidations",
                        "pinnedPages",
                        "prefetchBytes",
                        "prefetchTime",
                        "prefetches",
                        "totalBackendWriteTime",
                        "totalBackendWrites",
                        "totalBytesHit",
                        "totalBytesMissed",
                        "totalBytesRead",
                        "totalBytesWritten",
                        "totalBytesWrittenBackend",
                        "totalFailedPins",
                        "totalHitTime",
                        "totalHits",
                        "totalMissTime",
                        "totalMisses",
                        "totalPins",
                        "totalReadTime",
                        "totalReads",
                        "totalUnpins",
                        "totalWriteTime",
                        "totalWrites",
                        "usedPages",
                    }));
    const Poco::JSON::Object::Ptr object = Parse(perf);
    for (const std::string& key : keys)
        EXPECT_EQ(object->getValue<uint64_t>(key), 0u) << key;
}

// A running cache's answers carry the actor's records member for member.
TEST_F(CacheRestTest, TheAnswersOfARunningCache)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    rest = std::make_unique<CacheRest>(adapterRef);
    ASSERT_EQ(Put(0, 3, 1), NOTHING_THROWN);
    ASSERT_EQ(Get(0, 5), "0:1+meta 1:1+meta 2:1+meta ");
    const BlockStore::CacheInfo info = Info();
    const BlockStore::CachePerformance p = Control(&CacheControl::GetCachePerformance);
    ASSERT_GT(p.dirtyBytes, 0);

    const Poco::JSON::Object::Ptr i = Parse(Request("GET", "info"));
    EXPECT_EQ(i->size(), 10u);
    EXPECT_TRUE(i->getValue<bool>("enabled"));
    EXPECT_EQ(i->getValue<bool>("backendWritesEnabled"), info.backendWritesEnabled);
    EXPECT_EQ(i->getValue<uint64_t>("pageSize"), info.pageSize);
    EXPECT_EQ(i->getValue<uint64_t>("maxPinnableSize"), info.maxPinnableSize);
    EXPECT_EQ(i->getValue<uint64_t>("maxConfiguredSize"), info.maxConfiguredSize);
    EXPECT_EQ(i->getValue<uint64_t>("availablePages"), info.availablePages);
    EXPECT_EQ(i->getValue<uint64_t>("totalPages"), info.totalPages);
    EXPECT_EQ(i->getValue<int64_t>("dirtyBytes"), p.dirtyBytes);
    EXPECT_EQ(i->getValue<uint64_t>("initializedPages"), p.initializedPages);
    EXPECT_EQ(i->getValue<uint64_t>("pinnedPages"), p.pinnedPages);

    const Poco::JSON::Object::Ptr f = Parse(Request("GET", "perf"));
    EXPECT_EQ(f->size(), 38u);
    const std::pair<const char*, uint64_t> rows[] = {
        {"totalBytesRead", p.read.bytesRead},
        {"totalBytesHit", p.read.bytesHit},
        {"totalBytesMissed", p.read.bytesMissed},
        {"totalReads", p.read.reads},
        {"totalHits", p.read.hits},
        {"totalMisses", p.read.misses},
        {"outstandingReads", p.read.outstanding},
        {"totalBytesWritten", p.totalBytesWritten},
        {"totalWrites", p.totalWrites},
        {"backendWritesLimit", p.backendWritesLimit},
        {"maxBackendRequests", p.backendWritesLimit},
        {"cachedBytes", static_cast<uint64_t>(p.cachedBytes)},
        {"dirtyBytes", static_cast<uint64_t>(p.dirtyBytes)},
        {"usedPages", p.usedPages},
    };
    for (const auto& [key, value] : rows)
        EXPECT_EQ(f->getValue<uint64_t>(key), value) << key;
    EXPECT_GT(p.read.bytesHit, 0u);
    EXPECT_GT(p.backendWritesLimit, 0u);
}

TEST_F(CacheRestTest, WhatIsRefused)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    rest = std::make_unique<CacheRest>(adapterRef);
    const std::string notImplemented = "error: This operation is not implemented.";
    const std::string stateRequired = "error: 'state' parameter is required";
    const std::string stateValue = "error: 'state' should be parameter is required";
    struct Row
    {
        const char* method;
        std::string path;
        HttpParameters parameters;
        std::string answer;
    };
    const Row rows[] = {
        {"GET", "Info", {}, notImplemented},
        {"GET", "info/", {}, notImplemented},
        {"GET", "", {}, notImplemented},
        {"GET", "on", {}, notImplemented},
        {"PUT", "info", {}, notImplemented},
        {"PUT", "On", {}, notImplemented},
        {"POST", "info", {}, notImplemented},
        {"DELETE", "drop", {}, notImplemented},
        {"PUT", "on", {{"SIZE", "25G"}}, "error: The 'size' parameter is deprecated. Use the 'config' API."},
        {"PUT", "on", {{"x", "1"}, {"Size", "1"}}, "error: The 'size' parameter is deprecated. Use the 'config' API."},
        {"PUT", "writeBack", {}, stateRequired},
        {"PUT", "writeBack", {{"State", "enabled"}}, stateRequired},
        {"PUT", "writeBack", {{"other", "1"}, {"state", "enabled"}}, stateRequired},
        {"PUT", "writeBack", {{"state", "Enabled"}}, stateValue},
        {"PUT", "writeBack", {{"state", ""}}, stateValue},
        // The actor's own refusal, as it is.
        {"PUT", "prune", {}, "error: Cache stopping."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        EXPECT_EQ(Request(row.method, row.path, row.parameters), row.answer);
    }
    // The refused "on" left the cache off.
    EXPECT_FALSE(Info().enabled);
    rest->OnUnregister();
    EXPECT_EQ(Request("GET", "info"), "error: Calling a stopped handler");
}

// Off writes every dirty page back and disables; on enables anew with a reset; write-back switches; prune
// answers what it reclaimed.
TEST_F(CacheRestTest, TheCommands)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    rest = std::make_unique<CacheRest>(adapterRef);
    EXPECT_EQ(Request("PUT", "writeBack", {{"state", "disabled"}, {"state", "enabled"}}), "");
    EXPECT_FALSE(Info().backendWritesEnabled);
    EXPECT_EQ(Request("PUT", "writeBack", {{"state", "enabled"}}), "");
    EXPECT_TRUE(Info().backendWritesEnabled);

    ASSERT_EQ(Put(0, 2, 1), NOTHING_THROWN);
    BelowJournal();
    EXPECT_EQ(Request("PUT", "off"), "");
    EXPECT_FALSE(Info().enabled);
    EXPECT_EQ(Joined(BelowJournal()), "put 1 0; put 1 1; ");
    EXPECT_EQ(Request("PUT", "drop"), "");

    EXPECT_EQ(Request("PUT", "on", {{"sized", "1"}}), "");
    EXPECT_TRUE(Info().enabled);
    EXPECT_EQ(Control(&CacheControl::GetCachePerformance).cachedBytes, 0);
    EXPECT_EQ(Request("PUT", "repinAll"), "");
    EXPECT_EQ(Request("PUT", "drop"), "");

    const std::string prune = Request("PUT", "prune");
    EXPECT_EQ(Keys(prune),
              (std::vector<std::string>{"bytesReclaimed", "newSizeBytes", "newTotalPages", "pagesReclaimed"}));
    const Poco::JSON::Object::Ptr object = Parse(prune);
    const uint64_t page = Info().pageSize;
    EXPECT_EQ(object->getValue<uint64_t>("bytesReclaimed"), page * object->getValue<uint64_t>("pagesReclaimed"));
    EXPECT_EQ(object->getValue<uint64_t>("newSizeBytes"), page * object->getValue<uint64_t>("newTotalPages"));
}

} // namespace
