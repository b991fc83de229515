/*
 * velor_demo: the example host. Drives the library through its C interface the way the Python SDK does:
 * create and start a daemon, log a service account in, list the workspace's volmarks, show the daemon's
 * status, try to link a volmark, then stop and destroy everything.
 *
 * usage: velor_demo <web-service URL> <config directory>
 * The service-account token is read from the environment variable VELOR_DEMO_TOKEN; it is never printed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velor.h"

/* The last error without its type frame bytes, for printing. */
static void print_error(const char* what)
{
    const char* text = velor_last_error();
    printf("  %s failed: ", what);
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\x01')
            fputs("[", stdout);
        else if (*p == '\x02')
            fputs("] ", stdout);
        else if (*p == '\x1f')
            fputs(" volmark=", stdout);
        else
            putchar(*p);
    }
    putchar('\n');
}

static void json_escape_into(char* out, size_t size, const char* text)
{
    size_t n = 0;
    for (const char* p = text; *p && n + 2 < size; ++p)
    {
        if (*p == '"' || *p == '\\')
            out[n++] = '\\';
        out[n++] = *p;
    }
    out[n] = '\0';
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: %s <web-service URL> <config directory>\n", argv[0]);
        return 2;
    }
    const char* token = getenv("VELOR_DEMO_TOKEN");
    char url[1024], dir[1024], config[4096];
    json_escape_into(url, sizeof url, argv[1]);
    json_escape_into(dir, sizeof dir, argv[2]);
    snprintf(config, sizeof config, "{\"webservice.url\":\"%s\",\"configPath\":\"%s\",\"rootPath\":\"%s\"}", url, dir,
             dir);

    printf("velor demo\n");
    printf("- creating the daemon (web service %s)\n", argv[1]);
    velor_daemon* daemon = velor_daemon_create(config);
    if (!daemon)
    {
        print_error("velor_daemon_create");
        return 1;
    }
    int status = 1;
    if (velor_daemon_start(daemon) != 0)
    {
        print_error("velor_daemon_start");
        goto done;
    }
    printf("- daemon running: %d\n", velor_daemon_is_running(daemon));

    printf("- authenticating the service account (token from VELOR_DEMO_TOKEN)\n");
    velor_workspace* workspace = velor_authenticate(daemon, token ? token : "");
    if (!workspace)
    {
        print_error("velor_authenticate");
        goto stop;
    }
    printf("  workspace %s (%s)\n", velor_workspace_name(workspace), velor_workspace_id(workspace));

    printf("- volmarks of the workspace:\n");
    velor_fs_iter* it = velor_list_volmarks(workspace);
    const char* first = NULL;
    char firstName[256] = "";
    if (!it)
        print_error("velor_list_volmarks");
    else
    {
        while (velor_fs_iter_next(it) == 1)
        {
            printf("  %-12s %s  %llu bytes  created %s\n", velor_fs_iter_name(it), velor_fs_iter_id(it),
                   (unsigned long long)velor_fs_iter_size(it), velor_fs_iter_created(it));
            if (!first)
            {
                snprintf(firstName, sizeof firstName, "%s", velor_fs_iter_name(it));
                first = firstName;
            }
        }
        velor_fs_iter_destroy(it);
    }

    char* text = velor_daemon_get_status(daemon);
    if (text)
    {
        printf("- daemon status: %s\n", text);
        velor_free(text);
    }

    if (first)
    {
        printf("- linking volmark '%s'\n", first);
        velor_volmark* volmark = velor_link_volmark(workspace, first, NULL);
        if (!volmark)
            print_error("velor_link_volmark");
        else
        {
            printf("  linked %s (%s)\n", velor_volmark_name(volmark), velor_volmark_id(volmark));
            velor_unlink_volmark(volmark);
            velor_volmark_destroy(volmark);
        }
    }
    velor_workspace_destroy(workspace);
    status = 0;

stop:
    if (velor_daemon_stop(daemon) != 0)
        print_error("velor_daemon_stop");
    else
        printf("- daemon stopped\n");
done:
    velor_daemon_destroy(daemon);
    return status;
}
