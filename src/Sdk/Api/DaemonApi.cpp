// Daemon, workspace and volmark functions of the C interface.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "Sdk/Api/Handles.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/FileSystem.h"
#include "Sdk/JsonNesting.h"
#include "Sdk/LinkContext.h"
#include "velor.h"

using VelorNativeSdk::Daemon;
using namespace VelorNativeSdk::Api;

namespace
{
const char EMPTY_TEXT[] = "";

void EnsureAwsInit()
{
    static std::once_flag once;
    std::call_once(once, [] { AwsSdkManager::InitApi(); });
}

Daemon::Configuration ParseConfiguration(const char* text)
{
    Daemon::Configuration configuration;
    if (text == nullptr || *text == '\0')
        return configuration;
    if (!VelorNativeSdk::JsonNestingWithinLimit(text))
        VELOR_THROW(InvalidArgumentException("Config JSON nests deeper than " +
                                             std::to_string(VelorNativeSdk::MAX_JSON_NESTING) + " levels"));
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text);
    if (document.HasParseError())
        VELOR_THROW(InvalidArgumentException(std::string("Config JSON parse error: ") +
                                             rapidjson::GetParseError_En(document.GetParseError())));
    if (!document.IsObject())
        VELOR_THROW(InvalidArgumentException("Config JSON must be a JSON object"));
    for (const auto& member : document.GetObject())
    {
        if (!member.value.IsString())
            VELOR_THROW(InvalidArgumentException("Config JSON: only string values are supported"));
        // Texts end at an embedded NUL; the first occurrence of a name wins.
        configuration.emplace(std::string(member.name.GetString()), std::string(member.value.GetString()));
    }
    return configuration;
}

std::shared_ptr<Daemon> DaemonOf(velor_daemon* handle)
{
    if (handle == nullptr || !handle->daemon)
    {
        SetError("Invalid daemon handle");
        return nullptr;
    }
    return handle->daemon;
}

std::shared_ptr<Daemon> DaemonOf(velor_workspace* handle)
{
    if (handle == nullptr)
    {
        SetError("Invalid workspace handle");
        return nullptr;
    }
    auto daemon = handle->daemon.lock();
    if (!daemon)
        SetError("Daemon has been destroyed");
    return daemon;
}

char* CopyToMalloc(const std::string& text)
{
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr)
    {
        SetError("malloc failed");
        return nullptr;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}
} // namespace

extern "C"
{
    velor_daemon* velor_daemon_create(const char* configJson)
    {
        velor_daemon* result = nullptr;
        RunGuarded(
            [&]
            {
                EnsureAwsInit();
                auto configuration = ParseConfiguration(configJson);
                auto daemon = std::make_shared<Daemon>(configuration);
                result = new velor_daemon{std::move(daemon)};
            });
        return result;
    }

    int velor_daemon_start(velor_daemon* handle)
    {
        auto daemon = DaemonOf(handle);
        if (!daemon)
            return -1;
        return RunGuarded([&] { daemon->Start(); }) ? 0 : -1;
    }

    int velor_daemon_stop(velor_daemon* handle)
    {
        auto daemon = DaemonOf(handle);
        if (!daemon)
            return -1;
        return RunGuarded([&] { daemon->Stop(); }) ? 0 : -1;
    }

    void velor_daemon_destroy(velor_daemon* handle)
    {
        // The daemon stops itself when the last reference goes; nothing may escape to the host.
        RunGuarded([&] { delete handle; });
    }

    int velor_daemon_is_running(velor_daemon* handle)
    {
        auto daemon = DaemonOf(handle);
        return daemon && daemon->IsRunning() ? 1 : 0;
    }

    char* velor_daemon_get_status(velor_daemon* handle)
    {
        auto daemon = DaemonOf(handle);
        if (!daemon)
            return nullptr;
        char* result = nullptr;
        RunGuarded(
            [&]
            {
                const auto status = daemon->GetStatus();
                rapidjson::StringBuffer buffer;
                rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                writer.StartObject();
                for (const auto& [key, value] : status)
                {
                    writer.String(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
                    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
                }
                writer.EndObject();
                result = CopyToMalloc(std::string(buffer.GetString(), buffer.GetSize()));
            });
        return result;
    }

    velor_workspace* velor_authenticate(velor_daemon* handle, const char* token)
    {
        auto daemon = DaemonOf(handle);
        if (!daemon)
            return nullptr;
        if (token == nullptr || *token == '\0')
        {
            SetError("Token cannot be empty");
            return nullptr;
        }
        velor_workspace* result = nullptr;
        RunGuarded(
            [&]
            {
                // Straight into wiped memory: the token carries the service identity's secret.
                const auto context = daemon->Authenticate(SecureString(token));
                result = new velor_workspace{daemon, context.workspaceId, context.workspaceName};
            });
        return result;
    }

    const char* velor_workspace_id(velor_workspace* handle)
    {
        return Present(handle, "Invalid workspace handle") ? handle->id.c_str() : EMPTY_TEXT;
    }

    const char* velor_workspace_name(velor_workspace* handle)
    {
        return Present(handle, "Invalid workspace handle") ? handle->name.c_str() : EMPTY_TEXT;
    }

    void velor_workspace_destroy(velor_workspace* handle)
    {
        delete handle;
    }

    velor_fs_iter* velor_list_volmarks(velor_workspace* handle)
    {
        auto daemon = DaemonOf(handle);
        if (!daemon)
            return nullptr;
        velor_fs_iter* result = nullptr;
        RunGuarded(
            [&]
            {
                auto volmarks = daemon->ListVolmarks(handle->id);
                auto* it = new velor_fs_iter;
                it->items = std::move(volmarks);
                result = it;
            });
        return result;
    }

    int velor_fs_iter_next(velor_fs_iter* it)
    {
        return NextItem(it);
    }

    const char* velor_fs_iter_id(velor_fs_iter* it)
    {
        const auto* item = CurrentItem(it);
        return item ? item->id.c_str() : EMPTY_TEXT;
    }

    const char* velor_fs_iter_name(velor_fs_iter* it)
    {
        const auto* item = CurrentItem(it);
        return item ? item->name.c_str() : EMPTY_TEXT;
    }

    const char* velor_fs_iter_created(velor_fs_iter* it)
    {
        const auto* item = CurrentItem(it);
        return item ? item->created.c_str() : EMPTY_TEXT;
    }

    uint64_t velor_fs_iter_size(velor_fs_iter* it)
    {
        const auto* item = CurrentItem(it);
        return item ? item->size : 0;
    }

    void velor_fs_iter_destroy(velor_fs_iter* it)
    {
        delete it;
    }

    velor_volmark* velor_link_volmark(velor_workspace* handle, const char* name, const char* id)
    {
        auto daemon = DaemonOf(handle);
        if (!daemon)
            return nullptr;
        velor_volmark* result = nullptr;
        RunGuarded(
            [&]
            {
                auto link = daemon->LinkVolmark(handle->id, name ? name : "", id ? id : "", "/");
                if (!link)
                    throw std::runtime_error("Failed to link volmark");
                VelorNativeSdk::BlockingRemoveLock::Guard guard(link->GetRemoveLock());
                if (!guard.Acquired())
                    throw std::runtime_error("Volmark is in the process of unlinking");
                auto* fileSystem = link->GetFileSystem();
                if (!fileSystem)
                    throw std::runtime_error("Failed to get FileSystem after linking");
                result = new velor_volmark{handle->daemon, link, fileSystem->GetId(), fileSystem->GetName()};
            });
        return result;
    }

    int velor_unlink_volmark(velor_volmark* handle)
    {
        if (handle == nullptr)
        {
            SetError("Invalid volmark handle");
            return -1;
        }
        auto daemon = handle->daemon.lock();
        if (!daemon)
        {
            SetError("Daemon has been destroyed");
            return -1;
        }
        return RunGuarded([&] { daemon->UnlinkVolmark(handle->id); }) ? 0 : -1;
    }

    const char* velor_volmark_id(velor_volmark* handle)
    {
        return Present(handle, "Invalid volmark handle") ? handle->id.c_str() : EMPTY_TEXT;
    }

    const char* velor_volmark_name(velor_volmark* handle)
    {
        return Present(handle, "Invalid volmark handle") ? handle->name.c_str() : EMPTY_TEXT;
    }

    void velor_volmark_destroy(velor_volmark* handle)
    {
        delete handle;
    }
}
