#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "ObjectStore/S3/AwsSdkManager.h"

namespace Bench
{
// Copies a body into the (position, room left) cursor it is given; bytes past the room are dropped.
inline size_t WriteInto(char* data, size_t size, size_t count, void* user)
{
    auto* cursor = static_cast<std::pair<char*, size_t>*>(user);
    const size_t n = std::min(size * count, cursor->second);
    std::memcpy(cursor->first, data, n);
    cursor->first += n;
    cursor->second -= n;
    return size * count;
}

// The raw reference of ranged reads: one plain libcurl handle reading `url` with the one header line
// `rangeHeader` into `memory` each iteration, which must fill it exactly.
inline void RunRawRangedGet(benchmark::State& state, const std::string& url, const std::string& rangeHeader,
                            std::vector<char>& memory)
{
    AwsSdkManager::InitApi();
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, rangeHeader.c_str());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteInto);
    for (auto _ : state)
    {
        std::pair<char*, size_t> cursor(memory.data(), memory.size());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &cursor);
        if (curl_easy_perform(easy) != CURLE_OK || cursor.second != 0)
            state.SkipWithError("raw read failed");
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    AwsSdkManager::ShutdownApi();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(memory.size()));
}
} // namespace Bench
