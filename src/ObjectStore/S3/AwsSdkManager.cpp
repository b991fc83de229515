#include "ObjectStore/S3/AwsSdkManager.h"

#include <mutex>

#include <curl/curl.h>

#include "Common/Exception/CommonExceptions.h"

namespace
{
std::mutex g_mutex;
size_t g_users = 0;
} // namespace

void AwsSdkManager::InitApi()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users == 0)
    {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            VELOR_THROW(InitException("Unable to initialize the HTTP client library"), curl_easy_strerror(code));
    }
    ++g_users;
}

void AwsSdkManager::ShutdownApi()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users == 0)
        return;
    if (--g_users == 0)
        curl_global_cleanup();
}

size_t AwsSdkManager::GetUserCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_users;
}
