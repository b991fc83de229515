"""The library as the shipped host uses it: ctypes over libvelor.so, against the web-service double."""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import ws_double

LIB = ctypes.CDLL(os.environ["VELOR_LIBRARY"])
P = ctypes.c_void_p
for name, res, args in [
    ("velor_last_error", ctypes.c_char_p, []),
    ("velor_clear_error", None, []),
    ("velor_free", None, [P]),
    ("velor_daemon_create", P, [ctypes.c_char_p]),
    ("velor_daemon_start", ctypes.c_int, [P]),
    ("velor_daemon_stop", ctypes.c_int, [P]),
    ("velor_daemon_destroy", None, [P]),
    ("velor_daemon_is_running", ctypes.c_int, [P]),
    ("velor_daemon_get_status", P, [P]),
    ("velor_authenticate", P, [P, ctypes.c_char_p]),
    ("velor_workspace_id", ctypes.c_char_p, [P]),
    ("velor_workspace_name", ctypes.c_char_p, [P]),
    ("velor_workspace_destroy", None, [P]),
    ("velor_list_volmarks", P, [P]),
    ("velor_fs_iter_next", ctypes.c_int, [P]),
    ("velor_fs_iter_id", ctypes.c_char_p, [P]),
    ("velor_fs_iter_name", ctypes.c_char_p, [P]),
    ("velor_fs_iter_created", ctypes.c_char_p, [P]),
    ("velor_fs_iter_size", ctypes.c_uint64, [P]),
    ("velor_fs_iter_destroy", None, [P]),
    ("velor_link_volmark", P, [P, ctypes.c_char_p, ctypes.c_char_p]),
]:
    fn = getattr(LIB, name)
    fn.restype = res
    fn.argtypes = args


def last_error():
    return LIB.velor_last_error().decode()


class HostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = ws_double.start()
        cls.dir = tempfile.mkdtemp(prefix="velor-host-")

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def make_daemon(self):
        config = json.dumps({"webservice.url": self.url, "configPath": self.dir, "rootPath": self.dir})
        daemon = LIB.velor_daemon_create(config.encode())
        self.assertTrue(daemon, last_error())
        self.addCleanup(LIB.velor_daemon_destroy, daemon)
        return daemon

    def test_whole_order_up_to_the_link(self):
        ws_double.Handler.requests.clear()
        daemon = self.make_daemon()
        self.assertEqual(LIB.velor_daemon_start(daemon), 0, last_error())
        self.assertEqual(LIB.velor_daemon_is_running(daemon), 1)

        ws = LIB.velor_authenticate(daemon, ws_double.TOKEN.encode())
        self.assertTrue(ws, last_error())
        self.assertEqual(LIB.velor_workspace_id(ws).decode(), ws_double.WORKSPACE_ID)
        self.assertEqual(LIB.velor_workspace_name(ws).decode(), "acme")

        status_ptr = LIB.velor_daemon_get_status(daemon)
        status = json.loads(ctypes.string_at(status_ptr).decode())
        LIB.velor_free(status_ptr)
        self.assertEqual(status["authenticated"], "true")
        self.assertEqual(status["service_account"], "build-bot")
        self.assertEqual(status["workspace_name"], "acme")

        it = LIB.velor_list_volmarks(ws)
        self.assertTrue(it, last_error())
        seen = []
        while LIB.velor_fs_iter_next(it) == 1:
            seen.append((LIB.velor_fs_iter_name(it).decode(), LIB.velor_fs_iter_size(it),
                         LIB.velor_fs_iter_created(it).decode()))
        LIB.velor_fs_iter_destroy(it)
        self.assertEqual(seen, [("projects", 123456, "2026-01-31T09:15:02Z"), ("archive", 0, "")])

        # The secret part of the token is never sent: every request carries only the bearer part.
        for path, headers in ws_double.Handler.requests:
            self.assertEqual(headers.get("Authorization"), "Bearer " + ws_double.BEARER, path)
            self.assertEqual(headers.get("Nimbrel-Application"), "VelorPythonSDKBeta")

        self.assertFalse(LIB.velor_link_volmark(ws, b"", b""))
        self.assertEqual(last_error(), "\x01InvalidArgumentException\x02Must provide either volmarkName or volmarkId")
        self.assertFalse(LIB.velor_link_volmark(ws, b"nope", None))
        self.assertEqual(last_error(),
                         "Failed to link to volmark: ResourceNotFoundError: Volmark with name 'nope' not found")
        # The key chain opens (a wrong key would fail here); the engine itself is not in this build.
        self.assertFalse(LIB.velor_link_volmark(ws, b"projects", None))
        self.assertEqual(last_error(), "Failed to link to volmark: The volmark engine is not part of this build.")
        # The failed link left nothing behind: no link, and the daemon stops cleanly.
        status_ptr = LIB.velor_daemon_get_status(daemon)
        status = json.loads(ctypes.string_at(status_ptr).decode())
        LIB.velor_free(status_ptr)
        self.assertEqual(status["linked"], "false")
        LIB.velor_workspace_destroy(ws)
        self.assertEqual(LIB.velor_daemon_stop(daemon), 0, last_error())

    def test_bad_arguments(self):
        cases = [
            (lambda: LIB.velor_daemon_create(b"{\"a\": 1}"),
             "\x01InvalidArgumentException\x02Config JSON: only string values are supported"),
            (lambda: LIB.velor_daemon_create(b"[]"), "\x01InvalidArgumentException\x02Config JSON must be a JSON object"),
            (lambda: LIB.velor_daemon_start(None), "Invalid daemon handle"),
            (lambda: LIB.velor_authenticate(None, b"x"), "Invalid daemon handle"),
            (lambda: LIB.velor_list_volmarks(None), "Invalid workspace handle"),
        ]
        for call, expected in cases:
            LIB.velor_clear_error()
            self.assertIn(call(), (None, -1))
            self.assertEqual(last_error(), expected)

    def test_bad_tokens(self):
        daemon = self.make_daemon()
        self.assertEqual(LIB.velor_daemon_start(daemon), 0, last_error())
        cases = [
            (b"", "Token cannot be empty"),
            (b"no-colon", "Authentication failed: Invalid service account token format (missing first colon)"),
            (b"one:", "Authentication failed: Invalid service account token format (missing second colon)"),
            (b"wrong:bearer:key", "Authentication failed: AuthenticationError: GET service-accounts/me failed (HTTP 401)"),
        ]
        for token, expected in cases:
            self.assertFalse(LIB.velor_authenticate(daemon, token))
            self.assertEqual(last_error(), expected)

    def test_wrong_service_secret_is_wrong_credentials(self):
        daemon = self.make_daemon()
        self.assertEqual(LIB.velor_daemon_start(daemon), 0, last_error())
        token = ws_double.BEARER + ":" + ws_double.B64(bytes(32))
        ws = LIB.velor_authenticate(daemon, token.encode())
        self.assertTrue(ws, last_error())  # the secret part is used only locally, when linking
        self.assertFalse(LIB.velor_link_volmark(ws, b"projects", None))
        self.assertEqual(last_error(), "Failed to link to volmark: Hmm, that didn't work. "
                                       "Please check your username / password.")
        LIB.velor_workspace_destroy(ws)

    def test_destroyed_daemon_fails_workspace_calls(self):
        config = json.dumps({"webservice.url": self.url, "configPath": self.dir})
        daemon = LIB.velor_daemon_create(config.encode())
        self.assertEqual(LIB.velor_daemon_start(daemon), 0, last_error())
        ws = LIB.velor_authenticate(daemon, ws_double.TOKEN.encode())
        self.assertTrue(ws, last_error())
        LIB.velor_daemon_destroy(daemon)
        self.assertFalse(LIB.velor_list_volmarks(ws))
        self.assertEqual(last_error(), "Daemon has been destroyed")
        LIB.velor_workspace_destroy(ws)

    def test_unwritable_log_location_fails_start_and_the_host_exits(self):
        # The file log is set up once per process, so a fresh host process tries it: the log folder is
        # a plain file there. The child must report the failure and then exit on its own.
        not_a_folder = os.path.join(self.dir, "not-a-folder")
        with open(not_a_folder, "w") as f:
            f.write("x")
        child = textwrap.dedent("""
            import ctypes, json, os, sys
            lib = ctypes.CDLL(os.environ["VELOR_LIBRARY"])
            lib.velor_daemon_create.restype = ctypes.c_void_p
            lib.velor_daemon_create.argtypes = [ctypes.c_char_p]
            lib.velor_daemon_start.argtypes = [ctypes.c_void_p]
            lib.velor_daemon_destroy.argtypes = [ctypes.c_void_p]
            lib.velor_last_error.restype = ctypes.c_char_p
            daemon = lib.velor_daemon_create(json.dumps({"configPath": sys.argv[1]}).encode())
            print(lib.velor_daemon_start(daemon))
            print(lib.velor_last_error().decode())
            lib.velor_daemon_destroy(daemon)
        """)
        # The time-out only turns a hang into a failure; a sound run ends at once.
        result = subprocess.run([sys.executable, "-c", child, not_a_folder], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        rc, error = result.stdout.splitlines()[:2]
        self.assertEqual(rc, "-1")
        self.assertTrue(error.startswith("Failed to start daemon: Cannot open the log file " + not_a_folder +
                                         "/PythonNimbrel.log: "), error)


if __name__ == "__main__":
    unittest.main()
