// Data-store and external-file functions of the C interface (administrators only).

#include <optional>

#include "Sdk/Api/Handles.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/Api/LinkFrame.h"
#include "Sdk/Connect.h"
#include "velor.h"

using namespace VelorNativeSdk::Api;
using VelorNativeSdk::Connect;

struct velor_ds_iter : VelorIterator<Connect::DataStoreInfoResult>
{
};

struct velor_ef_iter : VelorIterator<std::string>
{
    std::vector<uint64_t> fileIds;
    bool hasMore = false;
    std::string cursor;
};

namespace
{
const char EMPTY_TEXT[] = "";

// A secret argument goes straight into wiped memory.
SecureString SecretText(const char* text)
{
    return SecureString(text ? text : "");
}

// The frame of a connect-handle call: the body gets the link's administrator object.
template <class R, class Body> R WithConnect(velor_connect* handle, R failure, Body&& body)
{
    return WithLink(handle, "Invalid connect handle", failure,
                    [&](VelorNativeSdk::LinkContext& link) { return body(*link.GetConnect()); });
}

std::optional<uint64_t> SizeOf(int64_t size)
{
    return size < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(size));
}

const Connect::DataStoreInfoResult* CurrentStore(velor_ds_iter* it)
{
    return CurrentItem(it);
}
} // namespace

extern "C"
{
    velor_connect* velor_get_connect(velor_volmark* volmark)
    {
        return WithLink(volmark, "Invalid volmark handle", static_cast<velor_connect*>(nullptr),
                        [&](VelorNativeSdk::LinkContext& link)
                        {
                            link.GetConnect();
                            return new velor_connect{volmark->link};
                        });
    }

    void velor_connect_destroy(velor_connect* connect)
    {
        delete connect;
    }

    int velor_connect_are_data_stores_available(velor_connect* connect)
    {
        return WithConnect(connect, -1, [](Connect& c) { return c.AreDataStoresAvailable() ? 1 : 0; });
    }

    int velor_connect_add_data_store(velor_connect* connect, const char* name, const char* accessKey,
                                     const char* secretKey, const char* bucket, const char* region,
                                     const char* endpoint, uint32_t urlExpirationMinutes, int useVirtualAddressing)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.AddDataStore(Text(name), Text(accessKey), SecretText(secretKey), Text(bucket),
                                              Text(region), Text(endpoint), urlExpirationMinutes,
                                              useVirtualAddressing != 0);
                               return 0;
                           });
    }

    int velor_connect_remove_data_store(velor_connect* connect, const char* name)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.RemoveDataStore(Text(name));
                               return 0;
                           });
    }

    int velor_connect_rekey_data_store(velor_connect* connect, const char* name, const char* accessKey,
                                       const char* secretKey)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.RekeyDataStore(Text(name), Text(accessKey), SecretText(secretKey));
                               return 0;
                           });
    }

    velor_ds_iter* velor_connect_list_data_stores(velor_connect* connect)
    {
        return WithConnect(connect, static_cast<velor_ds_iter*>(nullptr),
                           [](Connect& c)
                           {
                               auto stores = c.ListDataStores();
                               auto* it = new velor_ds_iter;
                               it->items = std::move(stores);
                               return it;
                           });
    }

    velor_ds_iter* velor_connect_get_data_store(velor_connect* connect, const char* name)
    {
        return WithConnect(connect, static_cast<velor_ds_iter*>(nullptr),
                           [&](Connect& c)
                           {
                               auto store = c.GetDataStore(Text(name));
                               auto* it = new velor_ds_iter;
                               if (store)
                                   it->items.push_back(std::move(*store));
                               return it;
                           });
    }

    int velor_ds_iter_next(velor_ds_iter* it)
    {
        return NextItem(it);
    }

#define VELOR_DS_TEXT(name, field)                                                                                     \
    const char* velor_ds_iter_##name(velor_ds_iter* it)                                                                \
    {                                                                                                                  \
        const auto* store = CurrentStore(it);                                                                          \
        return store ? store->field.c_str() : EMPTY_TEXT;                                                              \
    }

    VELOR_DS_TEXT(name, name)
    VELOR_DS_TEXT(access_key, accessKey)
    VELOR_DS_TEXT(secret_key, secretKey)
    VELOR_DS_TEXT(bucket, bucket)
    VELOR_DS_TEXT(region, region)
    VELOR_DS_TEXT(endpoint, endpoint)
    VELOR_DS_TEXT(kind, kind)
    VELOR_DS_TEXT(key_id, keyId)
    VELOR_DS_TEXT(rekey_state, rekeyState)

#undef VELOR_DS_TEXT

    uint32_t velor_ds_iter_url_expiration(velor_ds_iter* it)
    {
        const auto* store = CurrentStore(it);
        return store ? store->urlExpiration : 0;
    }

    int velor_ds_iter_use_virtual_addressing(velor_ds_iter* it)
    {
        const auto* store = CurrentStore(it);
        return store && store->useVirtualAddressing ? 1 : 0;
    }

    void velor_ds_iter_destroy(velor_ds_iter* it)
    {
        delete it;
    }

    int velor_connect_link_file(velor_connect* connect, const char* path, const char* dataStoreName,
                                const char* objectId, int64_t size, const char* checksum)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.LinkFile(Text(path), Text(dataStoreName), Text(objectId), SizeOf(size),
                                          Text(checksum));
                               return 0;
                           });
    }

    int velor_connect_link_http_file(velor_connect* connect, const char* path, const char* url, int64_t size)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.LinkHttpFile(Text(path), Text(url), SizeOf(size));
                               return 0;
                           });
    }

    int velor_connect_update_http_file_url(velor_connect* connect, const char* path, const char* url, int64_t size)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.UpdateHttpFileUrl(Text(path), Text(url), SizeOf(size));
                               return 0;
                           });
    }

    int velor_connect_unlink_file(velor_connect* connect, const char* path)
    {
        return WithConnect(connect, -1,
                           [&](Connect& c)
                           {
                               c.UnlinkFile(Text(path));
                               return 0;
                           });
    }

    uint64_t velor_connect_count_external_files(velor_connect* connect, const char* dataStoreName)
    {
        return WithConnect(connect, uint64_t(0), [&](Connect& c) { return c.CountExternalFiles(Text(dataStoreName)); });
    }

    velor_ef_iter* velor_connect_list_external_files(velor_connect* connect, const char* dataStoreName, uint32_t limit,
                                                     const char* cursor)
    {
        return WithConnect(connect, static_cast<velor_ef_iter*>(nullptr),
                           [&](Connect& c)
                           {
                               auto page = c.ListExternalFiles(Text(dataStoreName), limit, Text(cursor));
                               auto* it = new velor_ef_iter;
                               it->items = std::move(page.paths);
                               it->fileIds = std::move(page.fileIds);
                               it->hasMore = page.hasMore;
                               it->cursor = std::move(page.cursor);
                               return it;
                           });
    }

    int velor_ef_iter_next(velor_ef_iter* it)
    {
        return NextItem(it);
    }

    const char* velor_ef_iter_path(velor_ef_iter* it)
    {
        const std::string* path = CurrentItem(it);
        return path ? path->c_str() : EMPTY_TEXT;
    }

    uint64_t velor_ef_iter_file_id(velor_ef_iter* it)
    {
        if (!Present(it, INVALID_ITERATOR))
            return 0;
        if (it->position >= it->fileIds.size())
        {
            SetError(NO_CURRENT_ITEM);
            return 0;
        }
        return it->fileIds[it->position];
    }

    int velor_ef_iter_has_more(velor_ef_iter* it)
    {
        return Present(it, INVALID_ITERATOR) && it->hasMore ? 1 : 0;
    }

    const char* velor_ef_iter_cursor(velor_ef_iter* it)
    {
        return Present(it, INVALID_ITERATOR) ? it->cursor.c_str() : EMPTY_TEXT;
    }

    void velor_ef_iter_destroy(velor_ef_iter* it)
    {
        delete it;
    }
}
