"""The C API's file functions against a model, through ctypes over libvelor_stack.so: libvelor.so whose
volmark engine is the file system facade over the real file system actor (V11, metadata store in memory,
data-path double of the file store), linked through the daemon and the web-service double.

Random steps (the seed is printed; VELOR_SEED repeats a run): open in every mode, create, read, write,
close, whole-file read and write, truncation by path and by id, size by id, delete, move, mkdir, rmdir
(also recursive), listings, exists, entries, symbolic links, byte-range locks, volume size, statistics and
sync. The model is a tree of entries (letter case ignored, names in NFD by Python's unicodedata) with the
files' bytes; results and errors (type and text) must match it, and at the end every directory is listed
and every file read back. Steps the model leaves out: opening a directory or a link, deleting or
replacing an open file, listing a file, truncating a directory, paths through a link (the actor follows
it). Then the read-only "archive" volmark: listings and reads work, closing a file read succeeds,
and every change is refused with the read-only error and changes nothing.
"""
import ctypes
import json
import os
import random
import shutil
import tempfile
import unicodedata
import unittest

import ws_double

LIB = ctypes.CDLL(os.environ["VELOR_LIBRARY"])
P = ctypes.c_void_p
S = ctypes.c_char_p
U64 = ctypes.c_uint64
I64 = ctypes.c_int64
INT = ctypes.c_int


class VolmarkSize(ctypes.Structure):
    _fields_ = [(n, I64) for n in ("entries", "data_size", "used_storage", "external_files_size",
                                   "external_files_count")]


class VolmarkStatistics(ctypes.Structure):
    _fields_ = [(n, I64) for n in ("total_file_count", "total_dir_count", "total_symlink_count", "entries",
                                   "data_size", "used_storage", "external_files_size", "external_files_count")]


for name, res, args in [
    ("velor_last_error", S, []),
    ("velor_clear_error", None, []),
    ("velor_free", None, [P]),
    ("velor_daemon_create", P, [S]),
    ("velor_daemon_start", INT, [P]),
    ("velor_daemon_stop", INT, [P]),
    ("velor_daemon_destroy", None, [P]),
    ("velor_authenticate", P, [P, S]),
    ("velor_workspace_destroy", None, [P]),
    ("velor_link_volmark", P, [P, S, S]),
    ("velor_unlink_volmark", INT, [P]),
    ("velor_volmark_destroy", None, [P]),
    ("velor_open", U64, [P, S, S, S]),
    ("velor_create", U64, [P, S]),
    ("velor_read", I64, [P, U64, P, I64, U64]),
    ("velor_write", I64, [P, U64, P, I64, U64]),
    ("velor_close", INT, [P, U64]),
    ("velor_read_file", INT, [P, S, ctypes.POINTER(P), ctypes.POINTER(U64)]),
    ("velor_write_file", INT, [P, S, P, I64]),
    ("velor_truncate", INT, [P, S, U64]),
    ("velor_truncate_by_handle", INT, [P, U64, U64]),
    ("velor_get_size_by_handle", INT, [P, U64, ctypes.POINTER(I64)]),
    ("velor_delete_file", INT, [P, S]),
    ("velor_move", INT, [P, S, S]),
    ("velor_file_exists", INT, [P, S]),
    ("velor_sync_all", INT, [P]),
    ("velor_get_size", INT, [P, ctypes.POINTER(VolmarkSize)]),
    ("velor_get_statistics", INT, [P, ctypes.POINTER(VolmarkStatistics)]),
    ("velor_lock_byte_range", INT, [P, U64, U64, U64, S, INT]),
    ("velor_unlock_byte_range", INT, [P, U64, U64, U64]),
    ("velor_unlock_all_byte_ranges", INT, [P, U64]),
    ("velor_mkdir", INT, [P, S]),
    ("velor_rmdir", INT, [P, S, INT]),
    ("velor_dir_exists", INT, [P, S]),
    ("velor_readdir", P, [P, S]),
    ("velor_dir_next", INT, [P]),
    ("velor_dir_entry_name", S, [P]),
    ("velor_dir_entry_size", I64, [P]),
    ("velor_dir_entry_is_dir", INT, [P]),
    ("velor_dir_entry_is_link", INT, [P]),
    ("velor_dir_iter_destroy", None, [P]),
    ("velor_create_symlink", INT, [P, S, S]),
    ("velor_read_symlink", P, [P, S]),
    ("velor_get_entry", P, [P, S]),
    ("velor_entry_name", S, [P]),
    ("velor_entry_size", I64, [P]),
    ("velor_entry_is_file", INT, [P]),
    ("velor_entry_is_directory", INT, [P]),
    ("velor_entry_is_link", INT, [P]),
    ("velor_entry_unix_uid", ctypes.c_uint32, [P]),
    ("velor_entry_unix_gid", ctypes.c_uint32, [P]),
    ("velor_entry_unix_mode", ctypes.c_uint32, [P]),
    ("velor_entry_destroy", None, [P]),
]:
    fn = getattr(LIB, name)
    fn.restype = res
    fn.argtypes = args

OK = ("ok", "")
INVALID = ("InvalidPathException", "The path is invalid.")
FILE_EXISTS = ("FileExistsException", "There is a file already present.")
DIR_EXISTS = ("DirExistsException", "There is a directory already present.")
NOT_DIR = ("NotDirException", "This is not a directory.")
IS_DIR = ("IsDirException", "This is a directory.")
NOT_EMPTY = ("DirNotEmptyException", "The directory is not empty.")

# The names the steps choose from; each is spelled with its letters in either case, and the last one also
# precomposed or decomposed.
NAMES = ["a", "Bc", "d e", "caf\u00e9"]
MODES = ["r", "rb", "r+", "r+b", "rb+", "w", "wb", "a", "ab"]
FILE, DIR, LINK = "file", "dir", "link"


def nfd(text):
    return unicodedata.normalize("NFD", text)


def key(name):
    return nfd(name).lower()


def b(text):
    return text.encode()


def last_error():
    """The last error as (type, message without its details)."""
    text = LIB.velor_last_error().decode()
    if not text.startswith("\x01"):
        return ("", text)
    kind, _, message = text[1:].partition("\x02")
    return (kind, message)


def outcome(failed):
    if not failed:
        return OK
    return last_error()


def same(got, expected):
    """An error's message may carry ": <details>" after the text."""
    return got[0] == expected[0] and (got[1] == expected[1] or got[1].startswith(expected[1] + ": "))


class Inode:
    def __init__(self, kind):
        self.bytes = bytearray()
        self.open = 0
        self.mode = {DIR: 0o40755, LINK: 0o120777, FILE: 0o100644}[kind]


class Node:
    def __init__(self, kind, name, inode=None):
        self.kind = kind
        self.name = nfd(name)
        self.target = ""
        self.inode = inode or Inode(kind)
        self.children = {}


class Where:
    EXISTS, MISSING, UNDER_NON_DIR, MISSING_PARENT = range(4)

    def __init__(self):
        self.shape = Where.MISSING
        self.parent = None
        self.node = None
        self.way = []


class Volmark:
    """A daemon linked to a volmark of the web-service double ("projects" unless named)."""

    def __init__(self, test, name=b"projects"):
        self.dir = tempfile.mkdtemp(prefix="velor-stack-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        config = json.dumps({"webservice.url": test.url, "configPath": self.dir, "rootPath": self.dir})
        self.daemon = LIB.velor_daemon_create(config.encode())
        test.assertTrue(self.daemon, LIB.velor_last_error())
        test.assertEqual(LIB.velor_daemon_start(self.daemon), 0, LIB.velor_last_error())
        self.ws = LIB.velor_authenticate(self.daemon, ws_double.TOKEN.encode())
        test.assertTrue(self.ws, LIB.velor_last_error())
        self.handle = LIB.velor_link_volmark(self.ws, name, None)
        test.assertTrue(self.handle, LIB.velor_last_error())

    def close(self, test):
        test.assertEqual(LIB.velor_unlink_volmark(self.handle), 0, LIB.velor_last_error())
        LIB.velor_volmark_destroy(self.handle)
        LIB.velor_workspace_destroy(self.ws)
        test.assertEqual(LIB.velor_daemon_stop(self.daemon), 0, LIB.velor_last_error())
        LIB.velor_daemon_destroy(self.daemon)


def listing(v, path):
    """The entries of a directory as (name, kind, size of a file), sorted; None on failure."""
    it = LIB.velor_readdir(v, b(path))
    if not it:
        return None
    entries = []
    while LIB.velor_dir_next(it) == 1:
        kind = DIR if LIB.velor_dir_entry_is_dir(it) else LINK if LIB.velor_dir_entry_is_link(it) else FILE
        entries.append((LIB.velor_dir_entry_name(it).decode(), kind,
                        LIB.velor_dir_entry_size(it) if kind == FILE else 0))
    LIB.velor_dir_iter_destroy(it)
    return sorted(entries)


def read_file(v, path):
    data = P()
    size = U64()
    if LIB.velor_read_file(v, b(path), ctypes.byref(data), ctypes.byref(size)) != 0:
        return None
    content = ctypes.string_at(data, size.value) if data else b""
    LIB.velor_free(data)
    return content


class Model:
    def __init__(self, test, volmark, seed):
        self.t = test
        self.v = volmark
        self.rng = random.Random(seed)
        self.root = Node(DIR, "")
        self.handles = {}  # id -> [inode, writable, append]
        self.log = []

    # ---- paths

    def chance(self, percent):
        return self.rng.randint(1, 100) <= percent

    def spell(self, name):
        out = nfd(name) if self.chance(50) else unicodedata.normalize("NFC", name)
        case = self.rng.randint(0, 2)
        return out if case == 0 else out.lower() if case == 1 else out.upper()

    def collect(self, node, parts, out):
        for child in node.children.values():
            out.append((parts + [child.name], child))
            if child.kind == DIR:
                self.collect(child, parts + [child.name], out)

    def all(self):
        out = [([], self.root)]
        self.collect(self.root, [], out)
        return out

    def any_path(self):
        every = self.all()
        dirs = [p for p, n in every if n.kind == DIR]
        files = [p for p, n in every if n.kind == FILE]
        shape = self.rng.randint(1, 100)
        if shape <= 45 and len(every) > 1:
            return [self.spell(x) for x in self.rng.choice(every[1:])[0]]
        if shape <= 55 and files:
            return [self.spell(x) for x in self.rng.choice(files)] + [self.spell(self.rng.choice(NAMES))]
        parts = [self.spell(x) for x in self.rng.choice(dirs)]
        if shape <= 62:
            parts.append("gone")
        return parts + [self.spell(self.rng.choice(NAMES))]

    def new_path(self):
        free = [p + [n] for p, node in self.all() if node.kind == DIR for n in NAMES if key(n) not in node.children]
        if free and self.chance(50):
            return [self.spell(x) for x in self.rng.choice(free)]
        return self.any_path()

    def existing(self, kind=None):
        paths = [p for p, n in self.all()[1:] if kind is None or n.kind == kind]
        return [self.spell(x) for x in self.rng.choice(paths)] if paths else None

    def find(self, parts):
        where = Where()
        at = self.root
        for part in parts[:-1]:
            where.way.append(at)
            child = at.children.get(key(part))
            if child is None:
                where.shape = Where.MISSING_PARENT
                return where
            if child.kind != DIR:
                where.way.append(child)
                where.shape = Where.UNDER_NON_DIR
                return where
            at = child
        where.way.append(at)
        where.parent = at
        if not parts:
            where.shape, where.node = Where.EXISTS, at
            return where
        where.node = at.children.get(key(parts[-1]))
        where.shape = Where.EXISTS if where.node else Where.MISSING
        return where

    @staticmethod
    def text(parts):
        return "/" + "/".join(parts)

    @staticmethod
    def create_outcome(where):
        if where.shape == Where.EXISTS:
            return DIR_EXISTS if where.node.kind == DIR else FILE_EXISTS
        return {Where.MISSING: OK, Where.UNDER_NON_DIR: NOT_DIR}.get(where.shape, INVALID)

    @staticmethod
    def lookup_outcome(where):
        return OK if where.shape == Where.EXISTS else INVALID

    @staticmethod
    def any_open(node):
        return node.inode.open > 0 or any(Model.any_open(c) for c in node.children.values())

    def add(self, where, parts, kind):
        node = Node(kind, parts[-1])
        where.parent.children[key(parts[-1])] = node
        return node

    # ---- one step

    def step(self, what, expected, failed):
        """`failed` is the call's failure flag; its outcome must be the model's. True when both succeeded."""
        self.log.append(what)
        got = outcome(failed)
        self.t.assertTrue(same(got, expected), "%s: %r, expected %r\n  %s" % (what, got, expected,
                                                                             "\n  ".join(self.log[-12:])))
        return expected == OK

    def run(self, count):
        steps = [(8, self.open_step), (4, self.create_step), (8, self.read_step), (8, self.write_step),
                 (6, self.close_step), (3, self.truncate_step), (4, self.delete_step), (5, self.move_step),
                 (6, self.mkdir_step), (3, self.rmdir_step), (4, self.list_step), (3, self.exists_step),
                 (4, self.entry_step), (3, self.symlink_step), (2, self.readlink_step), (2, self.lock_step),
                 (2, self.whole_file_step), (1, self.volume_step)]
        weights = [w for w, _ in steps]
        for _ in range(count):
            self.rng.choices([s for _, s in steps], weights)[0]()

    def open_step(self):
        if len(self.handles) >= 6:
            return self.close_step()
        parts = self.any_path()
        where = self.find(parts)
        if where.shape == Where.EXISTS and where.node.kind != FILE:
            return
        mode = self.rng.choice(MODES)
        lock = self.rng.choice([None, "", "shared", "exclusive", "read", "write"])
        create = mode[0] in "wa"
        expected = self.lookup_outcome(where)
        if create and where.shape != Where.EXISTS:
            expected = self.create_outcome(where)
        path = self.text(parts)
        handle = LIB.velor_open(self.v, b(path), b(mode), b(lock) if lock is not None else None)
        if not self.step("open %s %s %s" % (path, mode, lock), expected, handle == 0):
            return
        node = where.node or self.add(where, parts, FILE)
        if mode[0] == "w":
            node.inode.bytes = bytearray()
        node.inode.open += 1
        self.handles[handle] = [node.inode, mode not in ("r", "rb"), mode[0] == "a"]

    def create_step(self):
        parts = self.new_path()
        where = self.find(parts)
        path = self.text(parts)
        handle = LIB.velor_create(self.v, b(path))
        if self.step("create " + path, self.create_outcome(where), handle == 0):
            node = self.add(where, parts, FILE)
            node.inode.open += 1
            self.handles[handle] = [node.inode, True, False]

    def read_step(self):
        if not self.handles:
            return self.open_step()
        handle = self.rng.choice(sorted(self.handles))
        data = self.handles[handle][0].bytes
        offset = self.rng.randint(0, len(data) + 3)
        size = self.rng.randint(0, 64)
        buffer = ctypes.create_string_buffer(max(size, 1))
        count = LIB.velor_read(self.v, handle, buffer, size, offset)
        if self.step("read %d @%d" % (handle, offset), OK, count < 0):
            self.t.assertEqual(buffer.raw[:count], bytes(data[offset:offset + size]), self.log[-12:])

    def write_step(self):
        writable = sorted(h for h, f in self.handles.items() if f[1])
        if not writable:
            return self.create_step()
        handle = self.rng.choice(writable)
        inode, _, append = self.handles[handle]
        offset = len(inode.bytes) if append else self.rng.randint(0, len(inode.bytes) + 5)
        data = bytes(self.rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(self.rng.randint(1, 40)))
        count = LIB.velor_write(self.v, handle, data, len(data), self.rng.randint(0, 9) if append else offset)
        if not self.step("write %d @%d %s" % (handle, offset, data.decode()), OK, count < 0):
            return
        self.t.assertEqual(count, len(data))
        if len(inode.bytes) < offset + len(data):
            inode.bytes.extend(b"\0" * (offset + len(data) - len(inode.bytes)))
        inode.bytes[offset:offset + len(data)] = data
        size = I64()
        self.t.assertEqual(LIB.velor_get_size_by_handle(self.v, handle, ctypes.byref(size)), 0)
        self.t.assertEqual(size.value, len(inode.bytes), self.log[-12:])

    def close_step(self):
        if not self.handles:
            return
        handle = self.rng.choice(sorted(self.handles))
        self.step("close %d" % handle, OK, LIB.velor_close(self.v, handle) != 0)
        self.handles.pop(handle)[0].open -= 1

    def truncate_step(self):
        writable = sorted(h for h, f in self.handles.items() if f[1])
        if writable and self.chance(50):
            handle = self.rng.choice(writable)
            inode = self.handles[handle][0]
            size = self.rng.randint(0, 2 * len(inode.bytes) + 5)
            if self.step("truncate %d to %d" % (handle, size), OK,
                         LIB.velor_truncate_by_handle(self.v, handle, size) != 0):
                inode.bytes = inode.bytes[:size] + bytearray(max(0, size - len(inode.bytes)))
            return
        parts = self.any_path()
        where = self.find(parts)
        if where.shape == Where.EXISTS and where.node.kind != FILE:
            return
        size = self.rng.randint(0, 40)
        path = self.text(parts)
        if self.step("truncate %s to %d" % (path, size), self.lookup_outcome(where),
                     LIB.velor_truncate(self.v, b(path), size) != 0):
            inode = where.node.inode
            inode.bytes = inode.bytes[:size] + bytearray(max(0, size - len(inode.bytes)))

    def delete_step(self):
        parts = self.any_path()
        where = self.find(parts)
        if where.shape == Where.EXISTS and where.node.inode.open > 0:
            return
        expected = self.lookup_outcome(where)
        if expected == OK and where.node.kind == DIR:
            expected = IS_DIR
        path = self.text(parts)
        if self.step("delete " + path, expected, LIB.velor_delete_file(self.v, b(path)) != 0):
            del where.parent.children[key(parts[-1])]

    def move_step(self):
        existing = self.existing()
        source = existing if existing and self.chance(90) else self.any_path()
        destination = self.any_path()
        frm, to = self.find(source), self.find(destination)
        expected = self.lookup_outcome(frm)
        if expected == OK:
            is_dir = frm.node.kind == DIR
            if frm.node in to.way or to.shape == Where.MISSING_PARENT:
                expected = INVALID
            elif to.shape == Where.UNDER_NON_DIR:
                expected = NOT_DIR
            elif to.node is frm.node:
                expected = OK
            elif to.shape == Where.EXISTS:
                expected = DIR_EXISTS if to.node.kind == DIR else FILE_EXISTS
        a, c = self.text(source), self.text(destination)
        if not self.step("move %s %s" % (a, c), expected, LIB.velor_move(self.v, b(a), b(c)) != 0):
            return
        node = frm.parent.children.pop(key(source[-1]))
        node.name = nfd(destination[-1])
        self.find(destination).parent.children[key(destination[-1])] = node

    def mkdir_step(self):
        parts = self.new_path()
        where = self.find(parts)
        path = self.text(parts)
        if self.step("mkdir " + path, self.create_outcome(where), LIB.velor_mkdir(self.v, b(path)) != 0):
            self.add(where, parts, DIR)

    def rmdir_step(self):
        parts = self.any_path()
        where = self.find(parts)
        recursive = self.chance(50)
        expected = self.lookup_outcome(where)
        if expected == OK:
            if where.node.kind != DIR:
                if recursive:
                    return
                expected = NOT_DIR
            elif recursive:
                if self.any_open(where.node):
                    return
            elif where.node.children:
                expected = NOT_EMPTY
        path = self.text(parts)
        if self.step("rmdir %s%s" % (path, " recursive" if recursive else ""), expected,
                     LIB.velor_rmdir(self.v, b(path), int(recursive)) != 0):
            del where.parent.children[key(parts[-1])]

    @staticmethod
    def expected_listing(node):
        return sorted((c.name, c.kind, len(c.inode.bytes) if c.kind == FILE else 0) for c in node.children.values())

    def list_step(self):
        parts = [] if self.chance(20) else self.any_path()
        where = self.find(parts)
        if where.shape == Where.EXISTS and where.node.kind != DIR:
            return
        path = self.text(parts)
        got = listing(self.v, path)
        if self.step("list " + path, self.lookup_outcome(where), got is None):
            self.t.assertEqual(got, self.expected_listing(where.node), self.log[-12:])

    def exists_step(self):
        parts = self.any_path()
        where = self.find(parts)
        path = self.text(parts)
        exists = where.shape == Where.EXISTS
        is_file, is_dir = LIB.velor_file_exists(self.v, b(path)), LIB.velor_dir_exists(self.v, b(path))
        if self.step("exists " + path, OK, is_file < 0 or is_dir < 0):
            self.t.assertEqual(is_file, int(exists and where.node.kind == FILE), self.log[-12:])
            self.t.assertEqual(is_dir, int(exists and where.node.kind == DIR), self.log[-12:])

    def entry_step(self):
        parts = self.any_path()
        where = self.find(parts)
        path = self.text(parts)
        entry = LIB.velor_get_entry(self.v, b(path))
        if not self.step("entry " + path, self.lookup_outcome(where), not entry):
            return
        node = where.node
        got = (LIB.velor_entry_name(entry).decode(), LIB.velor_entry_is_file(entry),
               LIB.velor_entry_is_directory(entry), LIB.velor_entry_is_link(entry),
               LIB.velor_entry_size(entry) if node.kind == FILE else 0, LIB.velor_entry_unix_mode(entry),
               LIB.velor_entry_unix_uid(entry), LIB.velor_entry_unix_gid(entry))
        LIB.velor_entry_destroy(entry)
        self.t.assertEqual(got, (node.name, int(node.kind == FILE), int(node.kind == DIR), int(node.kind == LINK),
                                 len(node.inode.bytes) if node.kind == FILE else 0, node.inode.mode, 0, 0),
                           self.log[-12:])

    def symlink_step(self):
        parts = self.new_path()
        where = self.find(parts)
        target = self.text(self.any_path()) if self.chance(50) else "../" + self.spell(self.rng.choice(NAMES))
        path = self.text(parts)
        if self.step("symlink %s -> %s" % (path, target), self.create_outcome(where),
                     LIB.velor_create_symlink(self.v, b(target), b(path)) != 0):
            self.add(where, parts, LINK).target = nfd(target)

    def readlink_step(self):
        link = self.existing(LINK)
        parts = link if link and self.chance(80) else self.any_path()
        where = self.find(parts)
        path = self.text(parts)
        is_link = where.shape == Where.EXISTS and where.node.kind == LINK
        target = LIB.velor_read_symlink(self.v, b(path))
        if self.step("readlink " + path, OK if is_link else INVALID, not target):
            self.t.assertEqual(ctypes.string_at(target).decode(), where.node.target, self.log[-12:])
        LIB.velor_free(target)

    def lock_step(self):
        if not self.handles:
            return self.open_step()
        handle = self.rng.choice(sorted(self.handles))
        offset, length = self.rng.randint(0, 100), self.rng.randint(1, 100)
        kind = self.rng.choice(["shared", "exclusive", "read", "write"])
        granted = LIB.velor_lock_byte_range(self.v, handle, offset, length, b(kind), int(self.chance(50)))
        # Every request is granted: the locking layer under the actor is a fake.
        if self.step("lock %d %s" % (handle, kind), OK, granted < 0):
            self.t.assertEqual(granted, 1)
        release = (LIB.velor_unlock_byte_range(self.v, handle, offset, length) if self.chance(50)
                   else LIB.velor_unlock_all_byte_ranges(self.v, handle))
        self.step("unlock %d" % handle, OK, release != 0)

    def whole_file_step(self):
        parts = self.any_path()
        where = self.find(parts)
        if where.shape == Where.EXISTS and (where.node.kind != FILE or where.node.inode.open > 0):
            return
        path = self.text(parts)
        if self.chance(50):
            content = read_file(self.v, path)
            if self.step("read_file " + path, self.lookup_outcome(where), content is None):
                self.t.assertEqual(content, bytes(where.node.inode.bytes), self.log[-12:])
            return
        data = bytes(self.rng.choice(b"xyz") for _ in range(self.rng.randint(0, 30)))
        expected = OK if where.shape == Where.EXISTS else self.create_outcome(where)
        if self.step("write_file %s %s" % (path, data.decode()), expected,
                     LIB.velor_write_file(self.v, b(path), data, len(data)) != 0):
            node = where.node or self.add(where, parts, FILE)
            node.inode.bytes = bytearray(data)

    def volume_step(self):
        size, statistics = VolmarkSize(), VolmarkStatistics()
        self.step("size", OK, LIB.velor_get_size(self.v, ctypes.byref(size)) != 0)
        self.step("statistics", OK, LIB.velor_get_statistics(self.v, ctypes.byref(statistics)) != 0)
        self.step("sync", OK, LIB.velor_sync_all(self.v) != 0)

    def check_all(self):
        for handle in sorted(self.handles):
            self.t.assertEqual(LIB.velor_close(self.v, handle), 0, last_error())
        self.handles.clear()
        self.check_tree(self.root, [])

    def check_tree(self, node, parts):
        path = self.text(parts)
        self.t.assertEqual(listing(self.v, path), self.expected_listing(node), path)
        for child in node.children.values():
            inner = parts + [child.name]
            if child.kind == DIR:
                self.check_tree(child, inner)
            elif child.kind == FILE:
                self.t.assertEqual(read_file(self.v, self.text(inner)), bytes(child.inode.bytes), inner)


class StackModelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = ws_double.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()

    def test_random_steps_match_the_model(self):
        seed = int(os.environ.get("VELOR_SEED") or random.SystemRandom().randrange(2 ** 32))
        print("VELOR_SEED=%d" % seed)
        volmark = Volmark(self)
        model = Model(self, volmark.handle, seed)
        model.run(1500)
        model.check_all()
        volmark.close(self)


    def test_a_read_only_volmark_reads_and_refuses_every_change(self):
        volmark = Volmark(self, b"archive")
        v = volmark.handle
        pattern = bytes(ord("a") + i % 26 for i in range(3000))

        def contents():
            target = LIB.velor_read_symlink(v, b"/docs/link")
            link = ctypes.string_at(target) if target else None
            LIB.velor_free(target)
            return (listing(v, "/"), listing(v, "/docs"), read_file(v, "/docs/readme.txt"), read_file(v, "/top.bin"),
                    link)

        seeded = ([("docs", DIR, 0), ("top.bin", FILE, 3000)],
                  [("empty", FILE, 0), ("link", LINK, 0), ("readme.txt", FILE, 15)], b"archived bytes\n", pattern,
                  b"readme.txt")
        self.assertEqual(contents(), seeded)
        entry = LIB.velor_get_entry(v, b"/docs/readme.txt")
        self.assertTrue(entry, last_error())
        self.assertEqual((LIB.velor_entry_is_file(entry), LIB.velor_entry_size(entry)), (1, 15))
        LIB.velor_entry_destroy(entry)
        self.assertEqual((LIB.velor_file_exists(v, b"/top.bin"), LIB.velor_dir_exists(v, b"/docs")), (1, 1))

        handle = LIB.velor_open(v, b"/top.bin", b"r", b"shared")
        self.assertNotEqual(handle, 0, last_error())
        buffer = ctypes.create_string_buffer(100)
        self.assertEqual(LIB.velor_read(v, handle, buffer, 100, 2950), 50)
        self.assertEqual(buffer.raw[:50], pattern[2950:])

        refused = ("FileReadOnlyException", "The file is read-only.")
        changes = [
            ("open r+", lambda: LIB.velor_open(v, b"/top.bin", b"r+", None) == 0),
            ("open w", lambda: LIB.velor_open(v, b"/top.bin", b"w", None) == 0),
            ("open a new", lambda: LIB.velor_open(v, b"/new", b"a", None) == 0),
            ("create", lambda: LIB.velor_create(v, b"/new") == 0),
            ("write through the read handle", lambda: LIB.velor_write(v, handle, b"x", 1, 0) < 0),
            ("truncate through the read handle", lambda: LIB.velor_truncate_by_handle(v, handle, 1) != 0),
            ("write_file", lambda: LIB.velor_write_file(v, b"/docs/readme.txt", b"x", 1) != 0),
            ("truncate", lambda: LIB.velor_truncate(v, b"/top.bin", 1) != 0),
            ("delete", lambda: LIB.velor_delete_file(v, b"/docs/empty") != 0),
            ("move", lambda: LIB.velor_move(v, b"/docs/empty", b"/moved") != 0),
            ("mkdir", lambda: LIB.velor_mkdir(v, b"/d") != 0),
            ("rmdir", lambda: LIB.velor_rmdir(v, b"/docs", 1) != 0),
            ("symlink", lambda: LIB.velor_create_symlink(v, b"t", b"/l") != 0),
            # Nothing of this volmark is to be uploaded.
            ("sync", lambda: LIB.velor_sync_all(v) != 0),
        ]
        for name, call in changes:
            LIB.velor_clear_error()
            self.assertTrue(call(), name)
            self.assertTrue(same(last_error(), refused), "%s: %r" % (name, last_error()))
        # A file opened to read closes without a flush, which this volmark would refuse.
        self.assertEqual(LIB.velor_close(v, handle), 0, last_error())
        self.assertEqual(contents(), seeded)
        volmark.close(self)

if __name__ == "__main__":
    unittest.main()
