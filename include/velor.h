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
 * and for an already-linked error the byte 0x1F and the volmark id. The frame bytes are the library's
 * own: in texts from outside (a server's answer, an argument) every control byte reads "?", and each such
 * part is cut to a few KiB, ending in "...[cut]". A NULL handle fails with "Invalid <kind> handle" (kind:
 * daemon, workspace, volmark, connect, entry, iterator); an iterator accessor without a current element
 * with "Iterator has no current item".
 *
 * Memory: buffers returned by velor_daemon_get_status, velor_read_symlink and velor_read_file are the
 * host's and are released with velor_free. Texts returned by accessors belong to their handle.
 *
 * Threads: any function may be called from any thread. Iterators and entry handles must not be used by
 * two threads at once, and no handle may be destroyed while another call on that same handle runs.
 *
 * Texts passed in are NUL-terminated UTF-8 and are copied before the call returns; a NULL text counts as
 * "" (which a function may refuse, as velor_authenticate does). Where a failure value is also a valid
 * answer (0 of a count or a size, "" of a text), the host tells the two apart by emptying the last error
 * with velor_clear_error() before the call and reading it after.
 *
 * Iterators: velor_*_iter_next (and velor_dir_next) returns 1 when it moved to an element, 0 at the end,
 * -1 for a NULL iterator. The first call moves to the first element. The accessors read the current
 * element and return "" or 0 when there is none; their texts stay valid until the iterator is destroyed
 * (velor_dir_entry_name: until the next call on the iterator). The host destroys every iterator it gets.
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
    /* The calling thread's last error; "" when none. Never NULL. The text belongs to the library and stays
     * valid until the thread's next velor_ call. */
    VELOR_API const char* velor_last_error(void);
    /* Empties the calling thread's last error. */
    VELOR_API void velor_clear_error(void);
    /* Releases a buffer the library handed to the host (velor_daemon_get_status, velor_read_symlink,
     * velor_read_file). Accepts NULL. Never use free() of another runtime on them. */
    VELOR_API void velor_free(void* pointer);

    /* Daemon */
    /* Makes a stopped daemon from a configuration: a JSON object whose values are all strings (NULL or ""
     * for none). NULL on failure (a parse error names its cause). The host owns the handle and releases it
     * with velor_daemon_destroy. */
    VELOR_API velor_daemon* velor_daemon_create(const char* config_json);
    /* Starts and stops the daemon. 0 on success, -1 on failure (also for a start of a running daemon or a
     * stop of a stopped one). Stop ends every link; a link that fails to end is named in the error, and
     * the daemon is stopped all the same. */
    VELOR_API int velor_daemon_start(velor_daemon* daemon);
    VELOR_API int velor_daemon_stop(velor_daemon* daemon);
    /* Stops the daemon if it runs and releases the handle; the workspace, volmark and connect handles made
     * from it then fail with "Daemon has been destroyed" or "Not linked to volmark" (they are still
     * destroyed by the host). Accepts NULL. */
    VELOR_API void velor_daemon_destroy(velor_daemon* daemon);
    /* 1 when the daemon runs, else 0 (also for a NULL handle). */
    VELOR_API int velor_daemon_is_running(velor_daemon* daemon);
    /* The daemon's status as a JSON object of string values, in a buffer the host releases with
     * velor_free. NULL on failure. */
    VELOR_API char* velor_daemon_get_status(velor_daemon* daemon);

    /* Authentication and workspace */
    /* Logs the service account of `token` in to its workspace; the daemon must run and have no linked
     * volmark. NULL on failure ("Token cannot be empty" for NULL or ""). The host releases the handle with
     * velor_workspace_destroy; it does not keep the daemon alive. */
    VELOR_API velor_workspace* velor_authenticate(velor_daemon* daemon, const char* token);
    /* The workspace's id and name, owned by the handle; "" for a NULL handle. */
    VELOR_API const char* velor_workspace_id(velor_workspace* workspace);
    VELOR_API const char* velor_workspace_name(velor_workspace* workspace);
    /* Releases the handle only (the login stays with the daemon). Accepts NULL. */
    VELOR_API void velor_workspace_destroy(velor_workspace* workspace);

    /* Volmarks */
    /* The workspace's volmarks as an iterator the host releases with velor_fs_iter_destroy; NULL on
     * failure. An empty workspace gives an iterator whose first next returns 0. */
    VELOR_API velor_fs_iter* velor_list_volmarks(velor_workspace* workspace);
    /* Iterator protocol above. The size accessor returns 0 without an element. */
    VELOR_API int velor_fs_iter_next(velor_fs_iter* it);
    VELOR_API const char* velor_fs_iter_id(velor_fs_iter* it);
    VELOR_API const char* velor_fs_iter_name(velor_fs_iter* it);
    VELOR_API const char* velor_fs_iter_created(velor_fs_iter* it);
    VELOR_API uint64_t velor_fs_iter_size(velor_fs_iter* it);
    /* Accepts NULL. */
    VELOR_API void velor_fs_iter_destroy(velor_fs_iter* it);
    /* Links one volmark, named by `name` or by `id` (exactly one of them; the other NULL or ""). A
     * volmark already linked by another process fails with a text that ends in the byte 0x1F and the
     * volmark id. NULL on failure. The host releases the handle with velor_volmark_destroy; the link
     * itself belongs to the daemon and ends with velor_unlink_volmark or velor_daemon_stop. */
    VELOR_API velor_volmark* velor_link_volmark(velor_workspace* workspace, const char* name, const char* id);
    /* Closes the volmark's open files (flushing them) and ends the link; the handle stays to be destroyed
     * and every later call on it fails with "Not linked to volmark". 0 on success, -1 on failure. */
    VELOR_API int velor_unlink_volmark(velor_volmark* volmark);
    /* The volmark's id and name, owned by the handle; "" for a NULL handle. */
    VELOR_API const char* velor_volmark_id(velor_volmark* volmark);
    VELOR_API const char* velor_volmark_name(velor_volmark* volmark);
    /* Releases the handle only; the link stays. Accepts NULL. */
    VELOR_API void velor_volmark_destroy(velor_volmark* volmark);

    /* Files. Paths are absolute inside the volmark ("/dir/file"). A file is named by a handle id: a number
     * from 1 that velor_open or velor_create hands out, never reused within the link, valid until
     * velor_close. 0 is never an id. */

    /* Opens a file and returns its id, 0 on failure.
     * Modes:  "r" "rb" read | "r+" "r+b" "rb+" read and write | "w" "wb" read and write, created when
     *         absent and truncated | "a" "ab" read and write, created when absent, every write at the end.
     * Lock types, held while the file is open: "shared" (others may open it to read), "exclusive", or none
     *         (NULL, "", "read", "write"). Any other mode or lock type fails and opens nothing. */
    VELOR_API uint64_t velor_open(velor_volmark* volmark, const char* path, const char* mode, const char* lock_type);
    /* Creates a new file and opens it without a lock; its id, 0 on failure. */
    VELOR_API uint64_t velor_create(velor_volmark* volmark, const char* path);
    /* Reads at most `size` bytes at `offset` into the host's `buffer`: the count read (0 at or past the
     * end, and for a size of 0), -1 on failure ("Invalid arguments" for a NULL buffer or a negative
     * size). */
    VELOR_API int64_t velor_read(velor_volmark* volmark, uint64_t handle_id, void* buffer, int64_t size,
                                 uint64_t offset);
    /* Writes `size` bytes of `data` at `offset` (at the end in mode "a"): the count written, which is all
     * of them, or -1 on failure ("Invalid arguments" for NULL data with a positive size). A size of 0 or
     * less writes nothing and returns 0. The data reaches the volmark on close or sync. */
    VELOR_API int64_t velor_write(velor_volmark* volmark, uint64_t handle_id, const void* data, int64_t size,
                                  uint64_t offset);
    /* Flushes and closes the file; the id is invalid from the start of the call, also when it fails. A
     * failed flush still closes and returns -1 with the flush's error; 0 on success. */
    VELOR_API int velor_close(velor_volmark* volmark, uint64_t handle_id);
    /* Reads a whole file. On success (0) `*data` is a buffer the host releases with velor_free (NULL for
     * an empty file) and `*size` its length; on failure (-1) neither is written and nothing is to free. */
    VELOR_API int velor_read_file(velor_volmark* volmark, const char* path, void** data, uint64_t* size);
    /* Replaces a file's contents with `size` bytes of `data`, creating the file when absent. 0 or -1. */
    VELOR_API int velor_write_file(velor_volmark* volmark, const char* path, const void* data, int64_t size);
    /* Sets a file's size, by path or by open id. 0 or -1. */
    VELOR_API int velor_truncate(velor_volmark* volmark, const char* path, uint64_t size);
    VELOR_API int velor_truncate_by_handle(velor_volmark* volmark, uint64_t handle_id, uint64_t size);
    /* Stores the open file's size in `*size`. 0 or -1 (`*size` untouched). */
    VELOR_API int velor_get_size_by_handle(velor_volmark* volmark, uint64_t handle_id, int64_t* size);
    /* Deletes a file. 0 or -1. */
    VELOR_API int velor_delete_file(velor_volmark* volmark, const char* path);
    /* Moves (renames) an entry. 0 or -1. */
    VELOR_API int velor_move(velor_volmark* volmark, const char* source_path, const char* destination_path);
    /* 1 when `path` is a file, 0 when not, -1 on failure. */
    VELOR_API int velor_file_exists(velor_volmark* volmark, const char* path);
    /* Flushes every written change of the volmark. 0 or -1. */
    VELOR_API int velor_sync_all(velor_volmark* volmark);
    /* Fill the host's structure; 0, or -1 ("Invalid arguments" for NULL) with the structure untouched. */
    VELOR_API int velor_get_size(velor_volmark* volmark, velor_volmark_size* size);
    VELOR_API int velor_get_statistics(velor_volmark* volmark, velor_volmark_statistics* statistics);

    /* Byte-range locks, held by an open file id */
    /* Locks `length` bytes from `offset`. Lock types: "exclusive" or "write" (no other reader or writer),
     * "shared" or "read" (other readers); any other text fails. With `wait` non-zero the call waits until
     * the range is granted; with 0 it returns at once. 1 granted, 0 not granted, -1 on failure. */
    VELOR_API int velor_lock_byte_range(velor_volmark* volmark, uint64_t handle_id, uint64_t offset, uint64_t length,
                                        const char* lock_type, int wait);
    /* Releases the lock on exactly that range, or every range the file holds. 0 or -1. */
    VELOR_API int velor_unlock_byte_range(velor_volmark* volmark, uint64_t handle_id, uint64_t offset, uint64_t length);
    VELOR_API int velor_unlock_all_byte_ranges(velor_volmark* volmark, uint64_t handle_id);

    /* Directories and links */
    /* Creates one directory. 0 or -1. */
    VELOR_API int velor_mkdir(velor_volmark* volmark, const char* path);
    /* Deletes a directory: an empty one, or with `recursive` non-zero everything under it first. 0 or -1;
     * a recursive delete that fails part-way leaves what it had not yet deleted. */
    VELOR_API int velor_rmdir(velor_volmark* volmark, const char* path, int recursive);
    /* 1 when `path` is a directory, 0 when not, -1 on failure. */
    VELOR_API int velor_dir_exists(velor_volmark* volmark, const char* path);
    /* The directory's entries (a snapshot taken by the call) as an iterator the host releases with
     * velor_dir_iter_destroy; NULL on failure. */
    VELOR_API velor_dir_iter* velor_readdir(velor_volmark* volmark, const char* path);
    /* Iterator protocol above; the flag accessors return 1 or 0, size and time 0 without an element. The
     * time is the entry's update time. */
    VELOR_API int velor_dir_next(velor_dir_iter* it);
    VELOR_API const char* velor_dir_entry_name(velor_dir_iter* it);
    VELOR_API int64_t velor_dir_entry_size(velor_dir_iter* it);
    VELOR_API int velor_dir_entry_is_dir(velor_dir_iter* it);
    VELOR_API int velor_dir_entry_is_link(velor_dir_iter* it);
    VELOR_API uint64_t velor_dir_entry_mtime(velor_dir_iter* it);
    /* Accepts NULL. */
    VELOR_API void velor_dir_iter_destroy(velor_dir_iter* it);
    /* Creates a symbolic link at `link_path` whose target text is `target`. 0 or -1. */
    VELOR_API int velor_create_symlink(velor_volmark* volmark, const char* target, const char* link_path);
    /* The link's target text in a buffer the host releases with velor_free; NULL on failure. */
    VELOR_API char* velor_read_symlink(velor_volmark* volmark, const char* path);

    /* Entries */
    /* A copy of the entry at `path`, which the host releases with velor_entry_destroy; NULL on failure. The
     * copy does not follow later changes. Its accessors return "" or 0 for a NULL entry; the flags are 1 or
     * 0, the times as the volmark stores them, the file id as text and as its external number. */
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
    /* Accepts NULL. */
    VELOR_API void velor_entry_destroy(velor_entry* entry);

    /* Data stores and external files (administrators only) */
    /* The administrator handle of a linked volmark; NULL on failure ("Connect is not available: user is not
     * an admin" for other users). The host releases it with velor_connect_destroy; it does not keep the
     * link alive, and fails with "Not linked to volmark" once the link ends. */
    VELOR_API velor_connect* velor_get_connect(velor_volmark* volmark);
    /* Accepts NULL. */
    VELOR_API void velor_connect_destroy(velor_connect* connect);
    /* 1 when the volmark's format and settings allow data stores, 0 when not, -1 on failure. */
    VELOR_API int velor_connect_are_data_stores_available(velor_connect* connect);
    /* Add, remove and change the credentials of a named data store. 0 or -1; a refused change writes
     * nothing. The secret key is held only in wiped memory and stored encrypted. */
    VELOR_API int velor_connect_add_data_store(velor_connect* connect, const char* name, const char* access_key,
                                               const char* secret_key, const char* bucket, const char* region,
                                               const char* endpoint, uint32_t url_expiration_minutes,
                                               int use_virtual_addressing);
    VELOR_API int velor_connect_remove_data_store(velor_connect* connect, const char* name);
    VELOR_API int velor_connect_rekey_data_store(velor_connect* connect, const char* name, const char* access_key,
                                                 const char* secret_key);
    /* Every data store, or the one named `name` (an iterator with no element when there is none), as an
     * iterator the host releases with velor_ds_iter_destroy; NULL on failure. */
    VELOR_API velor_ds_iter* velor_connect_list_data_stores(velor_connect* connect);
    VELOR_API velor_ds_iter* velor_connect_get_data_store(velor_connect* connect, const char* name);
    /* Iterator protocol above. */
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
    /* Accepts NULL. */
    VELOR_API void velor_ds_iter_destroy(velor_ds_iter* it);
    /* Link a file at `path` to an object of a data store or to an HTTP address, change that address, or
     * remove the link. A negative size means unknown. 0 or -1. */
    VELOR_API int velor_connect_link_file(velor_connect* connect, const char* path, const char* data_store_name,
                                          const char* object_id, int64_t size, const char* checksum);
    VELOR_API int velor_connect_link_http_file(velor_connect* connect, const char* path, const char* url, int64_t size);
    VELOR_API int velor_connect_update_http_file_url(velor_connect* connect, const char* path, const char* url,
                                                     int64_t size);
    VELOR_API int velor_connect_unlink_file(velor_connect* connect, const char* path);
    /* The number of files linked to the named data store. 0 both for none and on failure: the host empties
     * the last error before the call and, when 0 comes back, reads velor_last_error() to tell them apart. */
    VELOR_API uint64_t velor_connect_count_external_files(velor_connect* connect, const char* data_store_name);
    /* One page of at most `limit` files linked to the named data store, from `cursor` (NULL or "" for the
     * first page; else the text velor_ef_iter_cursor gave for the page before, "Invalid cursor token"
     * otherwise). An iterator the host releases with velor_ef_iter_destroy; NULL on failure. */
    VELOR_API velor_ef_iter* velor_connect_list_external_files(velor_connect* connect, const char* data_store_name,
                                                               uint32_t limit, const char* cursor);
    /* Iterator protocol above: each element is a file's path and external file id (0 without an element).
     * has_more is 1 when a next page exists, and cursor ("" on the last page) is where it starts; both
     * describe the page, not the element. */
    VELOR_API int velor_ef_iter_next(velor_ef_iter* it);
    VELOR_API const char* velor_ef_iter_path(velor_ef_iter* it);
    VELOR_API uint64_t velor_ef_iter_file_id(velor_ef_iter* it);
    VELOR_API int velor_ef_iter_has_more(velor_ef_iter* it);
    VELOR_API const char* velor_ef_iter_cursor(velor_ef_iter* it);
    /* Accepts NULL. */
    VELOR_API void velor_ef_iter_destroy(velor_ef_iter* it);

#ifdef __cplusplus
}
#endif

#endif /* VELOR_H */
