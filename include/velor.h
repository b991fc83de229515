/*
 * velor.h: the C interface of the velor client library.
 *
 * Handles are opaque pointers that the library allocates and the host releases with the matching
 * destroy function (each accepts NULL). Only the daemon handle owns its object; workspace, volmark and
 * connect handles hold weak references and fail with "Daemon has been destroyed" or
 * "Not linked to volmark" once what they refer to is gone.
 *
 * Errors: a failing call returns its failure value (-1, 0 or NULL, per function) and sets the calling
 * thread's last error, read with velor_last_error() and emptied with velor_clear_error(). A successful
 * call leaves an earlier error in place. The text may begin with a type frame: the byte 0x01, a type
 * name, the byte 0x02; then the message, " [HTTP <code>]" for HTTP failures, ": " and the first detail,
 * and for an already-linked error the byte 0x1F and the volmark id.
 *
 * Memory: buffers returned by velor_daemon_get_status, velor_read_symlink and velor_read_file are the
 * host's and are released with velor_free. Texts returned by accessors belong to their handle.
 *
 * Threads: any function may be called from any thread. Iterators and entry handles must not be used by
 * two threads at once, and no handle may be destroyed while another call on that same handle runs.
 */
#ifndef VELOR_H
#define VELOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#if defined(__GNUC__)
#define VELOR_API __attribute__((visibility("default")))
#else
#define VELOR_API
#endif

    typedef struct velor_daemon velor_daemon;
    typedef struct velor_workspace velor_workspace;
    typedef struct velor_volmark velor_volmark;
    typedef struct velor_connect velor_connect;
    typedef struct velor_entry velor_entry;
    typedef struct velor_fs_iter velor_fs_iter;
    typedef struct velor_dir_iter velor_dir_iter;
    typedef struct velor_ds_iter velor_ds_iter;
    typedef struct velor_ef_iter velor_ef_iter;

    /* Sizes of a volmark, as velor_get_size reports them. */
    typedef struct velor_volmark_size
    {
        int64_t entries;
        int64_t data_size;
        int64_t used_storage;
        int64_t external_files_size;
        int64_t external_files_count;
    } velor_volmark_size;

    /* Statistics of a volmark, as velor_get_statistics reports them. */
    typedef struct velor_volmark_statistics
    {
        int64_t total_file_count;
        int64_t total_dir_count;
        int64_t total_symlink_count;
        int64_t entries;
        int64_t data_size;
        int64_t used_storage;
        int64_t external_files_size;
        int64_t external_files_count;
    } velor_volmark_statistics;

    /* Errors and memory */
    VELOR_API const char* velor_last_error(void);
    VELOR_API void velor_clear_error(void);
    VELOR_API void velor_free(void* pointer);

    /* Daemon */
    VELOR_API velor_daemon* velor_daemon_create(const char* config_json);
    VELOR_API int velor_daemon_start(velor_daemon* daemon);
    VELOR_API int velor_daemon_stop(velor_daemon* daemon);
    VELOR_API void velor_daemon_destroy(velor_daemon* daemon);
    VELOR_API int velor_daemon_is_running(velor_daemon* daemon);
    VELOR_API char* velor_daemon_get_status(velor_daemon* daemon);

    /* Authentication and workspace */
    VELOR_API velor_workspace* velor_authenticate(velor_daemon* daemon, const char* token);
    VELOR_API const char* velor_workspace_id(velor_workspace* workspace);
    VELOR_API const char* velor_workspace_name(velor_workspace* workspace);
    VELOR_API void velor_workspace_destroy(velor_workspace* workspace);

    /* Volmarks */
    VELOR_API velor_fs_iter* velor_list_volmarks(velor_workspace* workspace);
    VELOR_API int velor_fs_iter_next(velor_fs_iter* it);
    VELOR_API const char* velor_fs_iter_id(velor_fs_iter* it);
    VELOR_API const char* velor_fs_iter_name(velor_fs_iter* it);
    VELOR_API const char* velor_fs_iter_created(velor_fs_iter* it);
    VELOR_API uint64_t velor_fs_iter_size(velor_fs_iter* it);
    VELOR_API void velor_fs_iter_destroy(velor_fs_iter* it);
    VELOR_API velor_volmark* velor_link_volmark(velor_workspace* workspace, const char* name, const char* id);
    VELOR_API int velor_unlink_volmark(velor_volmark* volmark);
    VELOR_API const char* velor_volmark_id(velor_volmark* volmark);
    VELOR_API const char* velor_volmark_name(velor_volmark* volmark);
    VELOR_API void velor_volmark_destroy(velor_volmark* volmark);

    /* Files */
    VELOR_API uint64_t velor_open(velor_volmark* volmark, const char* path, const char* mode, const char* lock_type);
    VELOR_API uint64_t velor_create(velor_volmark* volmark, const char* path);
    VELOR_API int64_t velor_read(velor_volmark* volmark, uint64_t handle_id, void* buffer, int64_t size,
                                 uint64_t offset);
    VELOR_API int64_t velor_write(velor_volmark* volmark, uint64_t handle_id, const void* data, int64_t size,
                                  uint64_t offset);
    VELOR_API int velor_close(velor_volmark* volmark, uint64_t handle_id);
    VELOR_API int velor_read_file(velor_volmark* volmark, const char* path, void** data, uint64_t* size);
    VELOR_API int velor_write_file(velor_volmark* volmark, const char* path, const void* data, int64_t size);
    VELOR_API int velor_truncate(velor_volmark* volmark, const char* path, uint64_t size);
    VELOR_API int velor_truncate_by_handle(velor_volmark* volmark, uint64_t handle_id, uint64_t size);
    VELOR_API int velor_get_size_by_handle(velor_volmark* volmark, uint64_t handle_id, int64_t* size);
    VELOR_API int velor_delete_file(velor_volmark* volmark, const char* path);
    VELOR_API int velor_move(velor_volmark* volmark, const char* source_path, const char* destination_path);
    VELOR_API int velor_file_exists(velor_volmark* volmark, const char* path);
    VELOR_API int velor_sync_all(velor_volmark* volmark);
    VELOR_API int velor_get_size(velor_volmark* volmark, velor_volmark_size* size);
    VELOR_API int velor_get_statistics(velor_volmark* volmark, velor_volmark_statistics* statistics);

    /* Byte-range locks */
    VELOR_API int velor_lock_byte_range(velor_volmark* volmark, uint64_t handle_id, uint64_t offset, uint64_t length,
                                        const char* lock_type, int wait);
    VELOR_API int velor_unlock_byte_range(velor_volmark* volmark, uint64_t handle_id, uint64_t offset, uint64_t length);
    VELOR_API int velor_unlock_all_byte_ranges(velor_volmark* volmark, uint64_t handle_id);

    /* Directories and links */
    VELOR_API int velor_mkdir(velor_volmark* volmark, const char* path);
    VELOR_API int velor_rmdir(velor_volmark* volmark, const char* path, int recursive);
    VELOR_API int velor_dir_exists(velor_volmark* volmark, const char* path);
    VELOR_API velor_dir_iter* velor_readdir(velor_volmark* volmark, const char* path);
    VELOR_API int velor_dir_next(velor_dir_iter* it);
    VELOR_API const char* velor_dir_entry_name(velor_dir_iter* it);
    VELOR_API int64_t velor_dir_entry_size(velor_dir_iter* it);
    VELOR_API int velor_dir_entry_is_dir(velor_dir_iter* it);
    VELOR_API int velor_dir_entry_is_link(velor_dir_iter* it);
    VELOR_API uint64_t velor_dir_entry_mtime(velor_dir_iter* it);
    VELOR_API void velor_dir_iter_destroy(velor_dir_iter* it);
    VELOR_API int velor_create_symlink(velor_volmark* volmark, const char* target, const char* link_path);
    VELOR_API char* velor_read_symlink(velor_volmark* volmark, const char* path);

    /* Entries */
    VELOR_API velor_entry* velor_get_entry(velor_volmark* volmark, const char* path);
    VELOR_API const char* velor_entry_name(velor_entry* entry);
    VELOR_API const char* velor_entry_file_id(velor_entry* entry);
    VELOR_API uint64_t velor_entry_file_id_ext(velor_entry* entry);
    VELOR_API int64_t velor_entry_size(velor_entry* entry);
    VELOR_API int velor_entry_is_file(velor_entry* entry);
    VELOR_API int velor_entry_is_directory(velor_entry* entry);
    VELOR_API int velor_entry_is_link(velor_entry* entry);
    VELOR_API int velor_entry_is_root(velor_entry* entry);
    VELOR_API int velor_entry_is_share(velor_entry* entry);
    VELOR_API uint64_t velor_entry_creation_time(velor_entry* entry);
    VELOR_API uint64_t velor_entry_update_time(velor_entry* entry);
    VELOR_API uint32_t velor_entry_snapshot_id(velor_entry* entry);
    VELOR_API uint32_t velor_entry_unix_uid(velor_entry* entry);
    VELOR_API uint32_t velor_entry_unix_gid(velor_entry* entry);
    VELOR_API uint32_t velor_entry_unix_mode(velor_entry* entry);
    VELOR_API uint32_t velor_entry_windows_attributes(velor_entry* entry);
    VELOR_API void velor_entry_destroy(velor_entry* entry);

    /* Data stores and external files (administrators only) */
    VELOR_API velor_connect* velor_get_connect(velor_volmark* volmark);
    VELOR_API void velor_connect_destroy(velor_connect* connect);
    VELOR_API int velor_connect_are_data_stores_available(velor_connect* connect);
    VELOR_API int velor_connect_add_data_store(velor_connect* connect, const char* name, const char* access_key,
                                               const char* secret_key, const char* bucket, const char* region,
                                               const char* endpoint, uint32_t url_expiration_minutes,
                                               int use_virtual_addressing);
    VELOR_API int velor_connect_remove_data_store(velor_connect* connect, const char* name);
    VELOR_API int velor_connect_rekey_data_store(velor_connect* connect, const char* name, const char* access_key,
                                                 const char* secret_key);
    VELOR_API velor_ds_iter* velor_connect_list_data_stores(velor_connect* connect);
    VELOR_API velor_ds_iter* velor_connect_get_data_store(velor_connect* connect, const char* name);
    VELOR_API int velor_ds_iter_next(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_name(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_access_key(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_secret_key(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_bucket(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_region(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_endpoint(velor_ds_iter* it);
    VELOR_API uint32_t velor_ds_iter_url_expiration(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_kind(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_key_id(velor_ds_iter* it);
    VELOR_API const char* velor_ds_iter_rekey_state(velor_ds_iter* it);
    VELOR_API int velor_ds_iter_use_virtual_addressing(velor_ds_iter* it);
    VELOR_API void velor_ds_iter_destroy(velor_ds_iter* it);
    VELOR_API int velor_connect_link_file(velor_connect* connect, const char* path, const char* data_store_name,
                                          const char* object_id, int64_t size, const char* checksum);
    VELOR_API int velor_connect_link_http_file(velor_connect* connect, const char* path, const char* url, int64_t size);
    VELOR_API int velor_connect_update_http_file_url(velor_connect* connect, const char* path, const char* url,
                                                     int64_t size);
    VELOR_API int velor_connect_unlink_file(velor_connect* connect, const char* path);
    VELOR_API uint64_t velor_connect_count_external_files(velor_connect* connect, const char* data_store_name);
    VELOR_API velor_ef_iter* velor_connect_list_external_files(velor_connect* connect, const char* data_store_name,
                                                               uint32_t limit, const char* cursor);
    VELOR_API int velor_ef_iter_next(velor_ef_iter* it);
    VELOR_API const char* velor_ef_iter_path(velor_ef_iter* it);
    VELOR_API uint64_t velor_ef_iter_file_id(velor_ef_iter* it);
    VELOR_API int velor_ef_iter_has_more(velor_ef_iter* it);
    VELOR_API const char* velor_ef_iter_cursor(velor_ef_iter* it);
    VELOR_API void velor_ef_iter_destroy(velor_ef_iter* it);

#ifdef __cplusplus
}
#endif

#endif /* VELOR_H */
