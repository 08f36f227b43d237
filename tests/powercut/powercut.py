#!/usr/bin/env python3
"""Every state a power cut can leave of one write, checked against what the
player is promised.

One real run of a driver is recorded with strace, from the moment it stops
itself before the write. Its calls are replayed on a model of the folder's
names and files, as logical operations (a file made, bytes written at an
offset, a size set, a name linked, renamed or removed, a file or a folder
flushed); a call the model does not know stops the check. The model's end
must be the folder the run left. Then, at every point of the log, every state
that a persistence model lets survive a power cut is built and judged.

  powercut.py --scenario NAME --model alice|ext4 --save-driver P
              --store-driver P --store-reader P --toy-writer P [--expect clean|flagged|unmodelled]
"""

import argparse
import hashlib
import itertools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

PIECE = 4096  # writes persist in pieces of a page
CAP = 4096  # more combinations than this at one point: the family instead
RERUNS = 24  # states with a leftover that the next run is tried on, at most

AT_FDCWD = -100
O_ACCMODE, O_CREAT, O_EXCL, O_TRUNC, O_APPEND = 0o3, 0o100, 0o200, 0o1000, 0o2000
O_TMPFILE_BIT = 0o20000000
AT_REMOVEDIR, AT_EMPTY_PATH = 0x200, 0x1000
RENAME_EXCHANGE, RENAME_WHITEOUT = 2, 4
FALLOC_FL_KEEP_SIZE = 1
F_DUPFD, F_DUPFD_CLOEXEC = 0, 0x406
CLOSE_RANGE_CLOEXEC = 4
FICLONE, FICLONERANGE = 0x40049409, 0x4020940D


class Unmodelled(Exception):
    """A call the model cannot follow: the check stops rather than skip it."""


# ---- Recording

def record(argv, env, log):
    """Runs argv, which stops itself before its write, traced from there."""
    pid = os.fork()
    if pid == 0:
        try:
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        raise RuntimeError(f"{argv[0]} ended before its write: status {status}")
    tracer = subprocess.Popen(["strace", "-f", "-y", "-xx", "-X", "raw", "-s", str(1 << 24),
                               "-e", "trace=%file,%desc", "-o", log, "-p", str(pid)],
                              stderr=subprocess.PIPE)
    said = b""
    while b" attached" not in said:
        more = tracer.stderr.read1(512)
        if not more:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise RuntimeError("strace did not attach: " + said.decode(errors="replace"))
        said += more
    os.kill(pid, signal.SIGCONT)
    tracer.stderr.read()
    tracer.wait()
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def run_stopped(argv, env):
    """Runs a driver that stops itself first, untraced, to its end."""
    pid = os.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.kill(pid, signal.SIGCONT)
        _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


# ---- The log's calls

LINE = re.compile(r"^(\d+)\s+(.*)$")


class Call:
    def __init__(self, pid, name, args, ret, text):
        self.pid, self.name, self.args, self.ret, self.text = pid, name, args, ret, text

    def __str__(self):
        return self.text if len(self.text) < 300 else self.text[:300] + "…"


def split_args(text):
    """The top-level arguments of a call, as strace prints them."""
    args, depth, start, quoted, i = [], 0, 0, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "[{(<":
            depth += 1
        elif c in "]})>":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    if text[start:].strip():
        args.append(text[start:].strip())
    return args


def parse_log(path):
    pending, calls = {}, []
    with open(path, encoding="ascii", errors="strict") as log:
        for raw in log:
            raw = raw.rstrip("\n")
            match = LINE.match(raw)
            if not match:
                raise Unmodelled("a line of the log not understood: " + raw[:200])
            pid, rest = int(match.group(1)), match.group(2)
            if rest.startswith("---") or rest.startswith("+++"):
                continue
            if rest.endswith("<unfinished ...>"):
                pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", rest)
            if resumed:
                rest = pending.pop(pid) + resumed.group(2)
            head = re.match(r"^(\w+)\((.*)\)\s+= (.*)$", rest)
            if not head:
                raise Unmodelled("a call of the log not understood: " + raw[:200])
            calls.append(Call(pid, head.group(1), split_args(head.group(2)), head.group(3), rest))
    return calls


def unhex(text):
    return bytes.fromhex(text.replace("\\x", "")) if text else b""


def string_arg(arg):
    """The bytes of a quoted argument, which -xx gives all in hexadecimal."""
    match = re.fullmatch(r'"((?:\\x[0-9a-f]{2})*)"', arg)
    if not match:
        raise Unmodelled("a string argument not whole: " + arg[:80])
    return unhex(match.group(1))


def fd_arg(arg):
    """A descriptor and the path strace annotates it with, if any."""
    match = re.fullmatch(r"(-?\d+)(?:<((?:\\x[0-9a-f]{2})*)>(?:\(deleted\))?)?", arg)
    if not match:
        raise Unmodelled("a descriptor not understood: " + arg)
    annotation = match.group(2)
    return int(match.group(1)), (unhex(annotation).decode("utf-8", "surrogateescape") if annotation is not None else None)


def number(arg):
    match = re.fullmatch(r"\[?(-?(?:0x[0-9a-f]+|\d+))(?: => .*)?\]?", arg)
    if not match:
        raise Unmodelled("a number not understood: " + arg)
    return int(match.group(1), 0)


def result(call):
    """The call's result, or None when it failed."""
    if call.ret.startswith("-1 ") or call.ret.startswith("?"):
        return None
    return int(call.ret.split("<")[0].split(" ")[0], 0)


def iov_bytes(arg, count):
    bases = re.findall(r'iov_base="((?:\\x[0-9a-f]{2})*)"', arg)
    return b"".join(unhex(base) for base in bases)[:count]


# ---- The model: names and files, and the logical operations of a run

class Op:
    """One logical operation. kind: create, mkdir, link, unlink, rename
    (folder operations of `folder`), write (one piece of a file, `extends`
    when it moved the end), size (a truncate or an extension), flush (of a
    file `ino`, or of a folder `folder`)."""

    def __init__(self, kind, call, **fields):
        self.kind, self.call = kind, call
        self.ino = self.folder = self.name = self.to = self.bytes = None
        self.offset = self.size = 0
        self.extends = False
        self.replaced = None
        self.__dict__.update(fields)

    @property
    def is_folder_op(self):
        return self.kind in ("create", "mkdir", "link", "unlink", "rename")

    @property
    def is_data_op(self):
        return self.kind in ("write", "size")

    def __str__(self):
        what = {"create": f"create {self.folder}/{self.name}", "mkdir": f"mkdir {self.folder}/{self.name}",
                "link": f"link {self.folder}/{self.name}", "unlink": f"unlink {self.folder}/{self.name}",
                "rename": f"rename {self.folder}/{self.name} -> {self.to}",
                "write": f"write #{self.ino} [{self.offset}, {self.offset + len(self.bytes or b'')})",
                "size": f"size #{self.ino} = {self.size}",
                "flush": f"flush {self.folder if self.folder else '#' + str(self.ino)}"}[self.kind]
        return what


class Files:
    """Names (path -> inode number, or "dir") and files (inode -> [bytes, size])."""

    def __init__(self, names, files):
        self.names, self.files = names, files

    @staticmethod
    def scan(root):
        names, files, by_inode = {}, {}, {}
        for folder, dirs, entries in os.walk(root):
            names[folder] = "dir"
            for entry in entries:
                path = os.path.join(folder, entry)
                st = os.lstat(path)
                if not os.path.isfile(path) or os.path.islink(path):
                    raise Unmodelled("only files and folders are modelled: " + path)
                number = by_inode.setdefault(st.st_ino, len(by_inode) + 1)
                names[path] = number
                if number not in files:
                    with open(path, "rb") as f:
                        data = f.read()
                    files[number] = [bytearray(data), len(data)]
        return Files(names, files)

    def copy(self):
        return Files(dict(self.names), {n: [bytearray(d), s] for n, (d, s) in self.files.items()})

    def content(self, ino):
        data, size = self.files[ino]
        return bytes(data[:size]) + bytes(max(0, size - len(data)))

    def apply(self, op):
        if op.kind in ("create", "link"):
            if op.kind == "create":
                self.files.setdefault(op.ino, [bytearray(), 0])
            self.names[op.folder + "/" + op.name] = op.ino
        elif op.kind == "mkdir":
            self.names[op.folder + "/" + op.name] = "dir"
        elif op.kind == "unlink":
            self.names.pop(op.folder + "/" + op.name, None)
        elif op.kind == "rename":
            moved = self.names.pop(op.folder + "/" + op.name, None)
            if moved is not None:
                self.names[op.to] = moved
        elif op.kind == "write":
            data, size = self.files.setdefault(op.ino, [bytearray(), 0])
            end = op.offset + len(op.bytes)
            if len(data) < end:
                data.extend(bytes(end - len(data)))
            data[op.offset:end] = op.bytes
            if op.extends:
                self.files[op.ino][1] = max(size, end)
        elif op.kind == "size":
            data, size = self.files.setdefault(op.ino, [bytearray(), 0])
            if op.size < len(data):
                del data[op.size:]
            self.files[op.ino][1] = op.size


class Replay:
    """Follows the calls of one run on the folder `root`, making its operations."""

    def __init__(self, root, start):
        self.root = os.path.realpath(root)
        self.now = start.copy()
        self.ops = []
        self.fds = {}  # descriptor -> [kind "file"|"dir"|"outside", inode or path, position, flags]
        self.next_ino = max([n for n in start.files] + [0]) + 1
        self.cwd = os.getcwd()  # the driver's, inherited

    def inside(self, path):
        return path == self.root or path.startswith(self.root + "/")

    def path_of(self, dirfd_arg, name_arg):
        name = string_arg(name_arg).decode("utf-8", "surrogateescape")
        proc = re.fullmatch(r"/proc/self/fd/(\d+)", name)
        if proc:
            return ("fd", int(proc.group(1)))
        if name.startswith("/"):
            return os.path.normpath(name)
        fd, annotated = fd_arg(dirfd_arg) if dirfd_arg is not None else (AT_FDCWD, self.cwd)
        if fd != AT_FDCWD and fd in self.fds and self.fds[fd][0] == "dir":
            base = self.fds[fd][1]
        elif annotated is not None:
            base = annotated
        else:
            raise Unmodelled("a folder descriptor without its path: " + dirfd_arg)
        return os.path.normpath(os.path.join(base, name)) if name else base

    def emit(self, kind, call, **fields):
        op = Op(kind, call, **fields)
        self.ops.append(op)
        self.now.apply(op)

    def split(self, path):
        folder, name = path.rsplit("/", 1)
        return folder, name

    def file_fd(self, call, arg):
        fd, annotated = fd_arg(arg)
        entry = self.fds.get(fd)
        if entry is None:
            if annotated is not None and (annotated.startswith(("pipe:", "socket:", "anon_inode:", "/dev/"))
                                          or not self.inside(annotated)):
                return None  # not the folder's: stdout, a pipe, the system's files
            raise Unmodelled(f"a descriptor opened before the record: {call}")
        return entry if entry[0] != "outside" else None

    def write_bytes(self, call, entry, offset, data):
        if entry[0] != "file":
            raise Unmodelled(f"a write to a folder: {call}")
        ino = entry[1]
        end = offset + len(data)
        for at in range(offset, end, PIECE):
            piece_end = min(end, (at // PIECE + 1) * PIECE)
            size = self.now.files[ino][1]
            self.emit("write", call, ino=ino, offset=at, bytes=data[at - offset:piece_end - offset],
                      extends=piece_end > size)

    def follow(self, call):
        handler = getattr(self, "on_" + call.name, None)
        if handler is None:
            raise Unmodelled(f"a call the model does not know: {call}")
        handler(call)

    # Calls that change nothing the model keeps. Attributes, owners, modes,
    # times and locks are not modelled.
    def on_nothing(self, call):
        pass

    on_newfstatat = on_fstat = on_stat = on_lstat = on_statx = on_access = on_faccessat = on_faccessat2 = on_nothing
    on_readlink = on_readlinkat = on_getdents64 = on_flock = on_fgetxattr = on_flistxattr = on_nothing
    on_getxattr = on_lgetxattr = on_listxattr = on_llistxattr = on_statfs = on_fstatfs = on_getcwd = on_nothing
    on_fchown = on_fchmod = on_fchmodat = on_fchownat = on_fsetxattr = on_fremovexattr = on_utimensat = on_nothing
    on_fadvise64 = on_readahead = on_poll = on_ppoll = on_pipe2 = on_nothing

    def on_openat(self, call):
        self.open(call, call.args[0], call.args[1], number(call.args[2]))

    def on_openat2(self, call):
        how = re.search(r"flags=(0x[0-9a-f]+|\d+)", call.args[2])
        if not how:
            raise Unmodelled(f"an openat2 without its flags: {call}")
        self.open(call, call.args[0], call.args[1], int(how.group(1), 0))

    def on_open(self, call):
        self.open(call, None, call.args[0], number(call.args[1]))

    def on_creat(self, call):
        self.open(call, None, call.args[0], O_CREAT | O_TRUNC | 1)

    def open(self, call, dirfd, name, flags):
        fd = result(call)
        path = self.path_of(dirfd, name)
        if fd is None:
            if isinstance(path, str) and self.inside(path) and (flags & O_CREAT) and path not in self.now.names \
                    and not (flags & O_EXCL):
                raise Unmodelled(f"a file not made where the model would make it: {call}")
            return
        if flags & O_TMPFILE_BIT:
            raise Unmodelled(f"an unnamed file: {call}")
        if isinstance(path, tuple):
            source = self.fds.get(path[1])
            if source is None:
                raise Unmodelled(f"a reopened descriptor the model does not hold: {call}")
            self.fds[fd] = [source[0], source[1], 0, flags]
            if source[0] == "file" and (flags & O_TRUNC) and (flags & O_ACCMODE):
                self.emit("size", call, ino=source[1], size=0)
            return
        if not self.inside(path):
            if flags & (O_CREAT | O_TRUNC) or flags & O_ACCMODE:
                raise Unmodelled(f"a file outside the folder opened for writing: {call}")
            self.fds[fd] = ["outside", path, 0, flags]
            return
        known = self.now.names.get(path)
        if known == "dir":
            self.fds[fd] = ["dir", path, 0, flags]
            return
        if known is None:
            if not flags & O_CREAT:
                raise Unmodelled(f"a name the model lacks was opened: {call}")
            folder, base = self.split(path)
            ino = self.next_ino
            self.next_ino += 1
            self.emit("create", call, folder=folder, name=base, ino=ino)
            known = ino
        elif (flags & O_TRUNC) and (flags & O_ACCMODE) and self.now.files[known][1] > 0:
            self.emit("size", call, ino=known, size=0)
        self.fds[fd] = ["file", known, 0, flags]

    def on_chdir(self, call):
        if result(call) is not None:
            path = self.path_of(None, call.args[0])
            if isinstance(path, tuple):
                raise Unmodelled(f"a working folder the model cannot name: {call}")
            self.cwd = path

    def on_fchdir(self, call):
        if result(call) is not None:
            self.cwd = fd_arg(call.args[0])[1]

    def on_close(self, call):
        self.fds.pop(fd_arg(call.args[0])[0], None)

    def on_close_range(self, call):
        if result(call) is None or number(call.args[2]) & CLOSE_RANGE_CLOEXEC:
            return
        first, last = number(call.args[0]), number(call.args[1])
        for fd in [fd for fd in self.fds if first <= fd <= last]:
            del self.fds[fd]

    def dup(self, call):
        fd = result(call)
        source = self.fds.get(fd_arg(call.args[0])[0])
        if fd is not None and source is not None:
            self.fds[fd] = source  # one open file: one position

    on_dup = dup

    def on_dup2(self, call):
        self.fds.pop(result(call) if result(call) is not None else -1, None)
        self.dup(call)

    on_dup3 = on_dup2

    def on_fcntl(self, call):
        if number(call.args[1]) in (F_DUPFD, F_DUPFD_CLOEXEC):
            self.dup(call)

    def on_ioctl(self, call):
        entry = self.file_fd(call, call.args[0])
        if entry is not None and number(call.args[1]) in (FICLONE, FICLONERANGE) and result(call) is not None:
            raise Unmodelled(f"a clone of a file's blocks: {call}")

    def on_mmap(self, call):
        fd = number(call.args[4].split("<")[0])
        if fd >= 0 and self.file_fd(call, call.args[4]) is not None and number(call.args[3]) & 1 \
                and number(call.args[2]) & 2:
            raise Unmodelled(f"a file written through shared memory: {call}")

    def on_read(self, call):
        entry = self.file_fd(call, call.args[0])
        if entry is not None and result(call):
            entry[2] += result(call)

    on_readv = on_read

    def on_pread64(self, call):
        self.file_fd(call, call.args[0])

    on_preadv = on_preadv2 = on_pread64

    def on_lseek(self, call):
        entry = self.file_fd(call, call.args[0])
        if entry is not None and result(call) is not None:
            entry[2] = result(call)

    def on_write(self, call):
        entry = self.file_fd(call, call.args[0])
        written = result(call)
        if entry is None or not written:
            return
        data = string_arg(call.args[1])[:written] if call.name == "write" else iov_bytes(call.args[1], written)
        if entry[3] & O_APPEND:
            entry[2] = self.now.files[entry[1]][1]
        self.write_bytes(call, entry, entry[2], data)
        entry[2] += written

    on_writev = on_write

    def on_pwrite64(self, call):
        entry = self.file_fd(call, call.args[0])
        written = result(call)
        if entry is None or not written:
            return
        if call.name == "pwrite64":
            data = string_arg(call.args[1])[:written]
        else:
            data = iov_bytes(call.args[1], written)
        self.write_bytes(call, entry, number(call.args[3]), data)

    on_pwritev = on_pwritev2 = on_pwrite64

    def copy(self, call, source, source_offset, target, target_offset, copied):
        """Bytes moved by the kernel: written to the target as any others."""
        if source is None or target is None:
            if target is not None:
                raise Unmodelled(f"a copy from outside the folder: {call}")
            return
        if source[0] != "file":
            raise Unmodelled(f"a copy from a folder: {call}")
        start = source[2] if source_offset is None else source_offset
        data = self.now.content(source[1])[start:start + copied]
        if len(data) != copied:
            raise Unmodelled(f"a copy of more than the model's file holds: {call}")
        if source_offset is None:
            source[2] += copied
        self.write_bytes(call, target, target[2] if target_offset is None else target_offset, data)
        if target_offset is None:
            target[2] += copied

    def on_copy_file_range(self, call):
        copied = result(call)
        if not copied:
            return
        source, target = self.file_fd(call, call.args[0]), self.file_fd(call, call.args[2])
        offset = lambda arg: None if arg == "NULL" else number(arg)
        self.copy(call, source, offset(call.args[1]), target, offset(call.args[3]), copied)

    def on_sendfile(self, call):
        copied = result(call)
        if not copied:
            return
        target, source = self.file_fd(call, call.args[0]), self.file_fd(call, call.args[1])
        self.copy(call, source, None if call.args[2] == "NULL" else number(call.args[2]), target, None, copied)

    def truncate_to(self, call, ino, size):
        if result(call) is None:
            return
        self.emit("size", call, ino=ino, size=size)

    def on_ftruncate(self, call):
        entry = self.file_fd(call, call.args[0])
        if entry is not None:
            self.truncate_to(call, entry[1], number(call.args[1]))

    def on_truncate(self, call):
        path = self.path_of(None, call.args[0])
        if isinstance(path, str) and self.inside(path):
            self.truncate_to(call, self.now.names[path], number(call.args[1]))

    def on_fallocate(self, call):
        entry = self.file_fd(call, call.args[0])
        if entry is None or result(call) is None:
            return
        mode, offset, length = number(call.args[1]), number(call.args[2]), number(call.args[3])
        if mode & ~FALLOC_FL_KEEP_SIZE:
            raise Unmodelled(f"a kind of fallocate the model does not know: {call}")
        if not mode & FALLOC_FL_KEEP_SIZE and offset + length > self.now.files[entry[1]][1]:
            self.emit("size", call, ino=entry[1], size=offset + length)

    def name_op(self, call, path):
        if isinstance(path, tuple) or not self.inside(path):
            raise Unmodelled(f"a name changed outside the folder: {call}")
        return self.split(path)

    def on_renameat2(self, call):
        if result(call) is None:
            return
        flags = number(call.args[4]) if call.name == "renameat2" else 0
        if flags & (RENAME_EXCHANGE | RENAME_WHITEOUT):
            raise Unmodelled(f"a rename the model does not know: {call}")
        source = self.path_of(call.args[0], call.args[1])
        target = self.path_of(call.args[2], call.args[3])
        folder, name = self.name_op(call, source)
        if self.name_op(call, target)[0] != folder:
            raise Unmodelled(f"a rename from one folder to another: {call}")
        ino = self.now.names[source]
        if ino == "dir":
            raise Unmodelled(f"a folder renamed: {call}")
        self.emit("rename", call, folder=folder, name=name, to=target, ino=ino, replaced=self.now.names.get(target))

    on_renameat = on_renameat2

    def on_rename(self, call):
        call.args = [None, call.args[0], None, call.args[1]]
        self.on_renameat2(call)

    def on_unlinkat(self, call):
        if result(call) is None:
            return
        path = self.path_of(call.args[0], call.args[1])
        folder, name = self.name_op(call, path)
        if number(call.args[2]) & AT_REMOVEDIR:
            raise Unmodelled(f"a folder removed: {call}")
        self.emit("unlink", call, folder=folder, name=name, ino=self.now.names[path])

    def on_unlink(self, call):
        call.args = [None, call.args[0], "0"]
        self.on_unlinkat(call)

    def on_linkat(self, call):
        if result(call) is None:
            return
        if number(call.args[4]) & AT_EMPTY_PATH:
            entry = self.file_fd(call, call.args[0])
            ino = entry[1]
        else:
            ino = self.now.names[self.path_of(call.args[0], call.args[1])]
        folder, name = self.name_op(call, self.path_of(call.args[2], call.args[3]))
        self.emit("link", call, folder=folder, name=name, ino=ino)

    def on_link(self, call):
        call.args = [None, call.args[0], None, call.args[1], "0"]
        self.on_linkat(call)

    def on_mkdirat(self, call):
        if result(call) is None:
            return
        folder, name = self.name_op(call, self.path_of(call.args[0], call.args[1]))
        self.emit("mkdir", call, folder=folder, name=name)

    def on_mkdir(self, call):
        call.args = [None] + call.args
        self.on_mkdirat(call)

    def on_fsync(self, call):
        entry = self.file_fd(call, call.args[0])
        if entry is None or result(call) is None:
            return
        if entry[0] == "dir":
            self.emit("flush", call, folder=entry[1])
        else:
            self.emit("flush", call, ino=entry[1])

    on_fdatasync = on_fsync

    def unmodelled(self, call):
        raise Unmodelled(f"a call the model does not follow: {call}")

    on_sync = on_syncfs = on_sync_file_range = on_symlink = on_symlinkat = on_mknod = on_mknodat = unmodelled
    on_name_to_handle_at = on_open_by_handle_at = on_splice = on_tee = on_vmsplice = on_io_uring_setup = unmodelled


# ---- The persistence models

def last_flushes(ops, k):
    """Where each file and each folder was last flushed before point k."""
    files, folders = {}, {}
    for i, op in enumerate(ops[:k]):
        if op.kind == "flush":
            (folders if op.folder else files)[op.folder or op.ino] = i
    return files, folders


def family(free):
    """Subsets of `free` a reader can follow: none, all, each alone, each left
    out, the first i kept, the first i lost."""
    seen = set()
    n = len(free)
    subsets = [(), tuple(free)] + [(x,) for x in free] + [tuple(y for y in free if y != x) for x in free]
    subsets += [tuple(free[:i]) for i in range(1, n)] + [tuple(free[i:]) for i in range(1, n)]
    for subset in subsets:
        if subset not in seen:
            seen.add(subset)
            yield subset


def subsets(free, fixed_count):
    if fixed_count * (1 << len(free)) <= CAP:
        for r in range(len(free) + 1):
            yield from itertools.combinations(free, r)
    else:
        yield from family(free)


def alice_states(ops, k):
    """ALICE-like: every write and size change may be lost until its file is
    flushed; a folder's operations persist in order as far as its last flush,
    and beyond it as any prefix; a file's flush does not persist its name."""
    files, folders = last_flushes(ops, k)
    kept, free, by_folder = [], [], {}
    for i, op in enumerate(ops[:k]):
        if op.is_data_op:
            (kept if files.get(op.ino, -1) > i else free).append(i)
        elif op.is_folder_op:
            if folders.get(op.folder, -1) > i:
                kept.append(i)
            else:
                by_folder.setdefault(op.folder, []).append(i)
    prefixes = [[tuple(run[:p]) for p in range(len(run) + 1)] for run in by_folder.values()]
    choices = list(itertools.product(*prefixes))
    for choice in choices:
        chosen = kept + [i for run in choice for i in run]
        for subset in subsets(free, len(choices)):
            yield frozenset(chosen).union(subset)


def ext4_states(ops, k):
    """ext4 data=ordered: journalled metadata (folder operations, sizes set)
    persists as a prefix; a flush commits at least up to the last metadata
    operation on its file or folder; a file's writes may each be lost until it
    is flushed (appended data reaches the journal when it is written back,
    with its new end); a rename over a file persists the renamed file's
    writes first."""
    files, folders = last_flushes(ops, k)
    metadata = [i for i, op in enumerate(ops[:k]) if op.is_folder_op or op.kind == "size"]
    least = 0
    for t, op in enumerate(ops[:k]):
        if op.kind != "flush":
            continue
        for position, i in enumerate(metadata):
            if i < t and ((op.folder and ops[i].is_folder_op and ops[i].folder == op.folder)
                          or (op.ino is not None and ops[i].ino == op.ino)):
                least = max(least, position + 1)
    writes = [i for i, op in enumerate(ops[:k]) if op.kind == "write"]
    prefixes = list(range(least, len(metadata) + 1))
    for p in prefixes:
        journalled = metadata[:p]
        forced = set()
        for i in journalled:
            if ops[i].kind == "rename" and ops[i].replaced is not None:
                forced.update(w for w in writes if w < i and ops[w].ino == ops[i].ino)
        kept = [w for w in writes if files.get(ops[w].ino, -1) > w or w in forced]
        free = [w for w in writes if w not in kept]
        for subset in subsets(free, len(prefixes)):
            yield frozenset(journalled).union(kept, subset)


MODELS = {"alice": alice_states, "ext4": ext4_states}


# ---- Scenarios: a folder to start from, a driver, and the promises

def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


class Scenario:
    def __init__(self, name, tools):
        self.name, self.tools = name, tools

    def leftovers(self, state, start):
        """Names a run made that no one needs: what the next run must remove."""
        return sorted(p for p, ino in state.names.items()
                      if ino != "dir" and p not in start.names and p not in self.expected_names())

    @staticmethod
    def judge_next_run(status, left):
        """What is wrong after the driver ran once more on a state with leftovers."""
        problems = []
        if status != 0:
            problems.append(f"the next run failed (exit {status})")
        if left:
            problems.append("the next run left " + ", ".join(os.path.basename(p) for p in left))
        return problems


class SaveScenario(Scenario):
    SAVE = "DATA1.ztv"

    def __init__(self, name, tools, size, backup=False, second_link=False, writer=None):
        super().__init__(name, tools)
        self.size, self.backup, self.second_link, self.writer = size, backup, second_link, writer

    def make(self, folder):
        self.root = folder
        self.save, self.bak = folder + "/" + self.SAVE, folder + "/DATA1.BAK"
        with open(self.save, "wb") as f:
            f.write(random_bytes(self.size, self.name))
        if self.backup:
            with open(self.bak, "wb") as f:
                f.write(random_bytes(self.size + 1000, "older " + self.name))
        if self.second_link:
            os.link(self.save, folder + "/COPY.ztv")

    def command(self, folder):
        if self.writer:
            return [self.tools.toy_writer, self.writer, folder + "/" + self.SAVE]
        return [self.tools.save_driver, "--stop", folder + "/" + self.SAVE]

    def environment(self, folder):
        return dict(os.environ)

    def expected_names(self):
        return {self.save, self.bak}

    def learn(self, start, end):
        self.original = start.content(start.names[self.save])
        self.patched = end.content(end.names[self.save])
        self.older = start.content(start.names[self.bak]) if self.bak in start.names else None
        self.links = [p for p, ino in start.names.items() if ino == start.names[self.save]]
        if self.patched[:4] != b"\xff\xff\xff\xfd" or self.patched[4:] != self.original[4:]:
            raise RuntimeError("the complete run did not patch the save")

    def judge(self, state, content):
        problems = []
        for link in self.links:
            name = os.path.basename(link)
            if link not in state.names:
                problems.append(f"{name} is missing")
                continue
            now = content(state.names[link])
            if now != self.original and now != self.patched:
                problems.append(f"{name} is neither the original nor the patched save ({len(now)} bytes)")
        save = content(state.names[self.save]) if self.save in state.names else None
        bak = content(state.names[self.bak]) if self.bak in state.names else None
        if save == self.patched and bak != self.original:
            problems.append("the save holds the patch, yet DATA1.BAK is not the complete original"
                            + (" (it is missing)" if bak is None else f" ({len(bak)} bytes)"))
        if bak is not None and bak != self.original and bak != self.older:
            problems.append(f"DATA1.BAK is neither the older backup nor the original ({len(bak)} bytes)")
        if self.older is not None and bak is None:
            problems.append("the older DATA1.BAK is gone")
        return problems


class StoreScenario(Scenario):
    KEY = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n"
    OTHER = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n\"Top\"=dword:00000010\n\n"

    def __init__(self, name, tools, text=None, linked=False):
        super().__init__(name, tools)
        self.text, self.linked = text, linked

    def make(self, folder):
        self.root = folder
        self.store = folder + "/config/pelnax/HKEY_LOCAL_MACHINE.reg"
        os.mkdir(folder + "/config")
        if self.text is None:
            return
        os.mkdir(folder + "/config/pelnax", 0o700)
        with open(self.store, "w", encoding="ascii") as f:
            f.write(self.text)
        os.chmod(self.store, 0o600)
        if self.linked:
            os.link(self.store, folder + "/placements.reg")

    def command(self, folder):
        return [self.tools.store_driver]

    def environment(self, folder):
        return dict(os.environ, XDG_CONFIG_HOME=folder + "/config")

    def expected_names(self):
        return {self.store}

    def read_values(self, texts):
        """The values the store reader finds in each text, None for no store."""
        found, wanted = {}, [t for t in set(texts) if t is not None and t not in self.read_cache]
        with tempfile.TemporaryDirectory() as scratch:
            configs = []
            for n, text in enumerate(wanted):
                config = f"{scratch}/{n}"
                os.makedirs(config + "/pelnax")
                with open(config + "/pelnax/HKEY_LOCAL_MACHINE.reg", "wb") as f:
                    f.write(text)
                configs.append(config)
            lines = subprocess.run([self.tools.store_reader] + configs, check=True, capture_output=True,
                                   text=True).stdout.splitlines() if configs else []
        if len(lines) != len(wanted):
            raise RuntimeError("the store reader answered for another number of stores")
        self.read_cache.update(zip(wanted, lines))
        self.read_cache[None] = "nokey"
        return {t: self.read_cache[t] for t in texts}

    def learn(self, start, end):
        self.read_cache = {}
        old = start.content(start.names[self.store]) if self.store in start.names else None
        new = end.content(end.names[self.store])
        values = self.read_values([old, new])
        self.old, self.new = values[old], values[new]
        if self.new != "300 -100 205 344":
            raise RuntimeError("the complete run stored " + self.new)

    def judge(self, state, content):
        text = content(state.names[self.store]) if self.store in state.names else None
        values = self.read_values([text])[text]
        if values not in (self.old, self.new):
            return [f"the store reads back as {values}: neither the old values ({self.old}) nor the new ({self.new})"]
        return []


def store_text(values):
    return StoreScenario.OTHER + StoreScenario.KEY + "".join(f'"{n}"={d}\n' for n, d in values) + "\n"


def scenarios(tools):
    dwords = [("Top", "dword:00000001"), ("Left", "dword:00000002"), ("Width", "dword:00000003"),
              ("Height", "dword:00000004")]
    made = [
        SaveScenario("save-no-backup", tools, 6000),
        SaveScenario("save-older-backup", tools, 6000, backup=True),
        SaveScenario("save-two-links", tools, 6000, second_link=True),
        SaveScenario("save-4k", tools, 4096),
        SaveScenario("save-1m", tools, 1 << 20),
        StoreScenario("store-new", tools),
        StoreScenario("store-replaced", tools, store_text(dwords)),
        StoreScenario("store-same-length", tools, store_text(dwords), linked=True),
        StoreScenario("store-longer", tools, store_text(dwords[:2]), linked=True),
        StoreScenario("store-shorter", tools,
                      store_text([(n, "hex:" + ",".join(["0f"] * 24)) for n, _ in dwords]), linked=True),
        SaveScenario("toy-sound", tools, 6000, writer="sound"),
        SaveScenario("toy-unflushed-rename", tools, 6000, writer="unflushed-rename"),
        SaveScenario("toy-unflushed-backup", tools, 6000, writer="unflushed-backup"),
        SaveScenario("toy-mapped", tools, 6000, writer="mapped"),
    ]
    return {s.name: s for s in made}


# ---- The check

class CrashStates:
    """States built from the start and a set of the log's operations. A file's
    content is built once for each set of its own operations applied."""

    def __init__(self, start, root, ops):
        self.start, self.start_root, self.ops = start, root, ops
        self.contents = {}

    def build(self, applied):
        names = Files(dict(self.start.names), {})
        by_file = {}
        for i in sorted(applied):
            op = self.ops[i]
            if op.is_folder_op:
                names.apply(op)
            elif op.is_data_op:
                by_file.setdefault(op.ino, []).append(i)
        # A name in a folder whose own name did not persist is gone with it.
        for path in sorted(names.names, key=len):
            if path != self.start_root and os.path.dirname(path) not in names.names:
                del names.names[path]
        if len(self.contents) > 64:
            self.contents.clear()

        def content(ino):
            key = (ino, tuple(by_file.get(ino, ())))
            if key not in self.contents:
                files = Files({}, {ino: [bytearray(self.start.files[ino][0]), self.start.files[ino][1]]}
                              if ino in self.start.files else {})
                for i in key[1]:
                    files.apply(self.ops[i])
                self.contents[key] = files.content(ino) if ino in files.files else b""
            return self.contents[key]

        names.content = content
        return names


def materialize(state, content, source_root, target_root):
    for path in sorted(p for p, ino in state.names.items() if ino == "dir"):
        os.makedirs(target_root + path[len(source_root):], exist_ok=True)
    placed = {}
    for path, ino in sorted(state.names.items()):
        if ino == "dir":
            continue
        target = target_root + path[len(source_root):]
        if ino in placed:
            os.link(placed[ino], target)
        else:
            with open(target, "wb") as f:
                f.write(content(ino))
            placed[ino] = target


def check(scenario, model):
    work = os.path.realpath(tempfile.mkdtemp(prefix="powercut-"))
    try:
        folder = work + "/run"
        os.mkdir(folder)
        scenario.make(folder)
        start = Files.scan(folder)
        log = work + "/run.strace"
        status = record(scenario.command(folder), scenario.environment(folder), log)
        if status != 0:
            raise RuntimeError(f"the recorded run failed: exit {status}")
        replay = Replay(folder, start)
        for call in parse_log(log):
            replay.follow(call)
        ops = replay.ops

        # The model's end is what the run left.
        end = Files.scan(folder)
        if {p: replay.now.content(i) if i != "dir" else i for p, i in replay.now.names.items()} != \
                {p: end.content(i) if i != "dir" else i for p, i in end.names.items()}:
            raise RuntimeError("the model's end differs from the folder the run left:\n  model: "
                               + ", ".join(sorted(replay.now.names)) + "\n  disk:  " + ", ".join(sorted(end.names)))
        links = lambda files: sorted(sorted(p for p, i in files.names.items() if i == n) for n in files.files
                                     if any(i == n for i in files.names.values()))
        if links(replay.now) != links(end):
            raise RuntimeError("the model's links differ from the folder's")
        scenario.learn(start, replay.now)

        states, violating, reruns = set(), 0, set()
        examples = []
        crash = CrashStates(start, folder, ops)
        for k in range(len(ops) + 1):
            # A point just before a write allows no state that the point after
            # it does not: the write is one more that may be lost.
            if k < len(ops) and ops[k].kind == "write":
                continue
            for applied in MODELS[model](ops, k):
                if applied in states:
                    continue
                states.add(applied)
                state = crash.build(applied)
                problems = scenario.judge(state, state.content)
                left = scenario.leftovers(state, start)
                if left and not problems:
                    signature = tuple(sorted((p, hashlib.sha1(state.content(state.names[p])).hexdigest())
                                             for p in state.names if state.names[p] != "dir"))
                    if signature not in reruns and len(reruns) < RERUNS:
                        reruns.add(signature)
                        again = work + f"/next{len(reruns)}"
                        materialize(state, state.content, folder, again)
                        status = run_stopped(scenario.command(again), scenario.environment(again))
                        after = Files.scan(again)
                        problems = scenario.judge_next_run(status,
                                                           [p for p in after.names if folder + p[len(again):] in left])
                if problems:
                    violating += 1
                    if len(examples) < 5:
                        lost = [str(ops[i]) for i in range(k) if i not in applied and ops[i].kind != "flush"]
                        examples.append(f"  cut after {k} of {len(ops)} operations"
                                        f" ({'at ' + ops[k - 1].call.name if k else 'before the first'}),"
                                        f" lost: {', '.join(lost[:6]) + (' …' if len(lost) > 6 else '') or 'nothing'}"
                                        f"\n    " + "; ".join(problems))
        print(f"{scenario.name} under {model}: {len(ops)} operations, {len(states)} states checked, "
              f"{violating} states violating, {len(reruns)} next runs on a leftover")
        for example in examples:
            print(example)
        return violating
    finally:
        shutil.rmtree(work, ignore_errors=True)


class Tools:
    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--model", choices=sorted(MODELS), required=True)
    parser.add_argument("--expect", choices=["clean", "flagged", "unmodelled"], default="clean")
    for tool in ("save-driver", "store-driver", "store-reader", "toy-writer"):
        parser.add_argument("--" + tool, required=True)
    options = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("strace is needed: scripts/prepare.sh installs it")
    tools = Tools()
    tools.save_driver, tools.store_driver = options.save_driver, options.store_driver
    tools.store_reader, tools.toy_writer = options.store_reader, options.toy_writer
    known = scenarios(tools)
    if options.scenario not in known:
        sys.exit("no such scenario; there are: " + ", ".join(known))
    try:
        violating = check(known[options.scenario], options.model)
    except Unmodelled as e:
        if options.expect == "unmodelled":
            print("stopped, as it must: " + str(e))
            return
        sys.exit("the checker cannot model the run: " + str(e))
    if options.expect == "unmodelled":
        sys.exit("the run was modelled, yet it has a call the model cannot follow")
    if options.expect == "flagged" and violating == 0:
        sys.exit("expected violations, and none was found: the checker cannot see this fault")
    if options.expect == "clean" and violating:
        sys.exit(f"{violating} states violate the promises")


if __name__ == "__main__":
    main()
