#include "BlockStore/Common/IOStatsUpdater.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleKeyStore.h"

namespace BlockStore
{

namespace
{

constexpr uint8_t KEY_SPACE = 4;
constexpr uint8_t KEY_SUBSPACE = 1;

using Type = IOStats::Type;
using SubType = IOStats::SubType;

// Init order of the types without sub-type, then of the File sub-type (volmarks from VolmarkV9 on).
constexpr uint8_t GLOBAL_TYPES[] = {0, 1, 4, 5, 6, 3, 2, 9, 10, 12, 11, 8, 7, 13, 14, 16, 15};
constexpr uint8_t FILE_TYPES[] = {8, 7, 13, 14, 16, 15};

// Key stack 1 stores a total as 8 raw bytes (little-endian); later key stacks as a one-element tuple.
uint64_t DecodeValue(KeyStackVersion keyStack, const ConstTuple& value)
{
    if (keyStack == KeyStackV1)
    {
        if (value.Size() != sizeof(uint64_t))
            VELOR_THROW(InvalidArgumentException("Invalid IO statistics record"), value.Size());
        uint64_t total = 0;
        std::memcpy(&total, value.Data(), sizeof(total));
        return total;
    }
    if (value.ElementCount() != 1)
        VELOR_THROW(InvalidArgumentException("Invalid IO statistics record"), value.ToPrettyString());
    return value.Get(0).ScalarAsUint64();
}

} // namespace

const IOStatsUpdater::GetStatDescriptor IOStatsUpdater::objectStoreDescriptor = {
    Type::GetRequests, Type::GetBytes, Type::CacheGetRequests, Type::CacheGetBytes, Type::CacheHits, Type::CacheMisses};
const IOStatsUpdater::GetStatDescriptor IOStatsUpdater::httpDescriptor = {
    Type::HttpGetRequests,   Type::HttpGetBytes,  Type::HttpCacheGetRequests,
    Type::HttpCacheGetBytes, Type::HttpCacheHits, Type::HttpCacheMisses};

IOStatsUpdater::IOStatsUpdater(NodeId nodeId, TupleKeyStore* store, VolmarkVersion version)
    : m_nodeId(nodeId), m_store(store), m_version(version)
{
}

Tuple IOStatsUpdater::MakePrefix()
{
    return Tuple::Make(KEY_SPACE, KEY_SUBSPACE);
}

Tuple IOStatsUpdater::MakeKey(NodeId nodeId, uint8_t type, std::optional<SubType> subType)
{
    if (subType)
        return Tuple::Make(KEY_SPACE, KEY_SUBSPACE, nodeId.value, type, static_cast<uint8_t>(*subType));
    return Tuple::Make(KEY_SPACE, KEY_SUBSPACE, nodeId.value, type);
}

IOStatsUpdater::Key IOStatsUpdater::KeyOf(uint8_t type, std::optional<SubType> subType)
{
    return Key(type, subType ? std::optional<uint8_t>(static_cast<uint8_t>(*subType)) : std::nullopt);
}

void IOStatsUpdater::AwaitInit()
{
    for (uint8_t type : GLOBAL_TYPES)
        AwaitInitStat(type, std::nullopt);
    if (m_version >= VolmarkV9)
        for (uint8_t type : FILE_TYPES)
            AwaitInitStat(type, SubType::File);
}

void IOStatsUpdater::AwaitInitStat(uint8_t type, std::optional<SubType> subType)
{
    Stat stat;
    stat.storeKey = MakeKey(m_nodeId, type, subType);
    std::unique_ptr<TupleIterator> iterator = m_store->GetIterator(KeyRangeQuery::MakeSingleton(stat.storeKey));
    iterator->MoveFirst();
    if (iterator->IsValid())
        stat.value = DecodeValue(MakeKeyStackVersion(m_version), iterator->GetValue());
    m_stats[KeyOf(type, subType)] = std::move(stat);
}

void IOStatsUpdater::Increment(uint8_t type, std::optional<SubType> subType, uint64_t amount)
{
    // Only counters that AwaitInit created are kept: a File counter of a volmark below VolmarkV9 has no
    // stored key and must never become a record.
    const auto found = m_stats.find(KeyOf(type, subType));
    if (found == m_stats.end())
        return;
    found->second.value += amount;
    found->second.state = State::Changed;
}

void IOStatsUpdater::IncrementPutStats(uint64_t requests, uint64_t bytes)
{
    if (requests == 0)
        return;
    Increment(static_cast<uint8_t>(Type::PutRequests), std::nullopt, requests);
    if (bytes != 0)
        Increment(static_cast<uint8_t>(Type::PutBytes), std::nullopt, bytes);
}

void IOStatsUpdater::IncrementGetStats(const GetStatDescriptor& d, std::optional<SubType> subType,
                                       const IOStats::GetStat& g)
{
    auto add = [&](Type type, uint64_t amount) { Increment(static_cast<uint8_t>(type), subType, amount); };
    // Bytes count only together with a request count.
    if (g.directRequests != 0)
    {
        add(d[0], g.directRequests);
        if (g.directBytes != 0)
            add(d[1], g.directBytes);
    }
    if (g.remoteCacheRequests != 0)
    {
        add(d[2], g.remoteCacheRequests);
        if (g.remoteCacheBytes != 0)
            add(d[3], g.remoteCacheBytes);
    }
    if (g.remoteCacheMisses != 0)
        add(d[5], g.remoteCacheMisses);
    if (g.remoteCacheHits != 0)
        add(d[4], g.remoteCacheHits);
}

void IOStatsUpdater::IncrementGetStats(const IOStats::GetStat& stat)
{
    IncrementGetStats(objectStoreDescriptor, std::nullopt, stat);
}

void IOStatsUpdater::IncrementHttpGetStats(const IOStats::GetStat& stat)
{
    IncrementGetStats(httpDescriptor, std::nullopt, stat);
}

void IOStatsUpdater::IncrementHttpFileGetStats(const IOStats::GetStat& stat)
{
    IncrementGetStats(httpDescriptor, SubType::File, stat);
}

void IOStatsUpdater::AwaitFlush()
{
    for (auto& [key, stat] : m_stats)
    {
        if (stat.state != State::Changed)
            continue;
        stat.state = State::Writing;
        try
        {
            std::shared_ptr<TupleWriteBatch> batch = m_store->CreateWriteBatch();
            if (MakeKeyStackVersion(m_version) == KeyStackV1)
            {
                char raw[sizeof(uint64_t)];
                std::memcpy(raw, &stat.value, sizeof(raw));
                batch->Put(stat.storeKey, ConstTuple(raw, sizeof(raw)));
            }
            else
                batch->Put(stat.storeKey, Tuple::Make(stat.value));
            m_store->Commit(std::move(batch));
        }
        catch (...)
        {
            stat.state = State::Changed;
            throw;
        }
        // An increment during the commit left it changed: the next flush writes the new total.
        if (stat.state == State::Writing)
            stat.state = State::Clean;
    }
}

IOStats IOStatsUpdater::AwaitGetAggregatedStats()
{
    IOStats stats;
    KeyRangeQuery query(TupleRange::MakeEntireRange(MakePrefix()), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit());
    std::unique_ptr<TupleIterator> iterator = m_store->GetIterator(query);
    for (iterator->MoveFirst(); iterator->IsValid(); iterator->MoveNext())
    {
        ConstTuple key = iterator->GetKey();
        if (key.ElementCount() < 4)
            continue;
        uint64_t type = key.Get(3).ScalarAsUint64();
        uint64_t total = DecodeValue(MakeKeyStackVersion(m_version), iterator->GetValue());
        if (type > IOStats::MAX_TYPE)
            continue;
        std::optional<SubType> subType;
        if (key.ElementCount() > 4)
        {
            if (key.Get(4).ScalarAsUint64() != static_cast<uint64_t>(SubType::File))
                VELOR_THROW(NotImplementedException("This operation is not implemented."));
            subType = SubType::File;
        }
        int index = IOStats::IndexOf(static_cast<uint8_t>(type), subType);
        // Sub-typed records of types without a File sum are ignored.
        if (index >= 0)
            stats.sums[static_cast<size_t>(index)] += total;
    }
    return stats;
}

uint64_t IOStatsUpdater::GetValue(Type type, std::optional<SubType> subType) const
{
    auto found = m_stats.find(KeyOf(static_cast<uint8_t>(type), subType));
    return found == m_stats.end() ? 0 : found->second.value;
}

} // namespace BlockStore
