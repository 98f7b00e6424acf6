"""Library: an insert library reached through one velk session.

Every method is one command of the session (check() runs `velk check`,
which is no command of a session) and raises an Error when the command
fails.  The text of an insert travels as the JSON object of GET NAME -,
which carries the lines, and into the library through a source file that
the module writes in a private directory, one new file for each ADD or
REP: a source that the session read before would be read on after its
last END line.  The module writes the END line itself, so a source never
ends without it.
"""

from __future__ import annotations

import codecs
import dataclasses
import itertools
import json
import math
import os
import shutil
import subprocess
import tempfile
import weakref

from . import _text
from ._errors import Busy, Error, Exists, NotFound
from ._session import BUSY_STATUS, Session

SYNC_POLICIES = ("full", "ordered", "off")
MAX_WAIT = 86400

# (command, status) of the replies that say the insert is not there, or
# is there already.
_NOT_FOUND = {("CHE", 1), ("GET", 1), ("DEL", 1)}
_EXISTS = {("ADD", 0)}


@dataclasses.dataclass(frozen=True)
class Entry:
    """A live insert: its name, its number of lines (END line included) and its directory record."""
    name: str
    lines: int
    record: int


@dataclasses.dataclass(frozen=True)
class Directory:
    """What DIR reports: the live inserts in directory order and the library's figures."""
    inserts: list[Entry]
    directory_used: int
    directory_size: int
    records_used: int
    records_limit: int
    recoverable_records: int
    recoverable_directory: int


def find_program(program: str | None = None) -> str:
    """The velk program: program, else $VELK_PROGRAM, else velk on PATH."""
    program = program or os.environ.get("VELK_PROGRAM") or "velk"
    found = shutil.which(program) if os.sep not in program else program
    if not found:
        raise Error(f"no program {program!r}: install velk, or name it with program= or VELK_PROGRAM")
    return os.path.abspath(found)


def _wait_seconds(wait) -> int:
    if isinstance(wait, bool) or not isinstance(wait, (int, float)) or not 0 <= wait <= MAX_WAIT:
        raise ValueError(f"wait is a number of seconds from 0 to {MAX_WAIT}: {wait!r}")
    return math.ceil(wait)


def _end(session: Session, private_dir: str) -> None:
    session.close()
    shutil.rmtree(private_dir, ignore_errors=True)


class Library:
    """One insert library, one session of velk kept open on it.

    Library(path, program=None, wait=60, sync="full", encoding="utf-8"):
    program is the velk program (default $VELK_PROGRAM, else velk on
    PATH); wait the seconds each command waits for another process's
    command on the library; sync the policy of --sync (full, ordered,
    off); encoding that of the insert lines (80 bytes each at most).
    Use it in a with statement, or call close().
    """

    def __init__(self, path, *, program: str | None = None, wait: float = 60, sync: str = "full",
                 encoding: str = "utf-8"):
        if sync not in SYNC_POLICIES:
            raise ValueError(f"sync is one of {', '.join(SYNC_POLICIES)}: {sync!r}")
        self.path = os.fspath(path)
        self.program = find_program(program)
        self.encoding = codecs.lookup(encoding).name
        self._wait = _wait_seconds(wait)
        # A path without a directory part could be read as a command word.
        library = self.path if os.sep in self.path else os.path.join(os.curdir, self.path)
        self._cwd = os.getcwd()
        self._dir = tempfile.mkdtemp(prefix="velk-py.")
        self._sources = itertools.count(1)  # a new name for each source, also across threads
        argv = [self.program, "--json", "--yes", "--wait", str(self._wait), "--sync", sync, "--", library]
        try:
            self._session = Session(argv, self._dir, self._cwd)
        except BaseException:
            shutil.rmtree(self._dir, ignore_errors=True)
            raise
        self._finalizer = weakref.finalize(self, _end, self._session, self._dir)

    def __enter__(self) -> Library:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        """Ends the session (EX) and waits for it; removes the module's files."""
        self._finalizer()

    def _run(self, line: str) -> dict:
        if not self._finalizer.alive:
            raise Error(f"the library {self.path} is closed")
        reply = self._session.command(line)
        if not reply.get("ok"):
            raise _failure(reply)
        return reply

    def init(self, directory_size: int) -> None:
        """INI: makes the library anew, empty, with room for directory_size inserts."""
        self._run(f"INI {_count(directory_size)}")

    def names(self) -> list[str]:
        """The names of the live inserts, in directory order."""
        return [entry.name for entry in self.directory().inserts]

    def count(self) -> int:
        """NUM: the number of live inserts."""
        return self._run("NUM")["inserts"]

    def __contains__(self, name: str) -> bool:
        try:
            self._run(f"CHE {_text.check_name(name)}")
        except NotFound:
            return False
        return True

    def get(self, name: str) -> list[str]:
        """The insert's lines without its END line and without the blanks that pad each record."""
        reply = self._run(f"GET {_text.check_name(name)} -")
        return _text.decode_text(reply["text"], self.encoding)

    def add(self, name: str, lines) -> None:
        """ADD: files lines, closed by an END line, as a new insert (Exists if there is one)."""
        self._file("ADD", name, lines)

    def replace(self, name: str, lines) -> None:
        """REP: files lines under name in place of the insert of that name, if there is one."""
        self._file("REP", name, lines)

    def _file(self, command: str, name: str, lines) -> None:
        _text.check_name(name)
        records = _text.encode_lines(lines, self.encoding)
        source = os.path.join(self._dir, f"source.{next(self._sources)}")
        with open(source, "wb") as f:
            f.write(b"".join(r + b"\n" for r in records) + b"END\n")
        try:
            reply = self._run(f"{command} {name} {_text.quoted_file_word(source)}")
        finally:
            os.unlink(source)
        if reply.get("lines") != len(records) + 1:
            raise Error(f"insert {name} was filed with {reply.get('lines')} lines, not {len(records) + 1}",
                        reply)

    def delete(self, name: str) -> None:
        """DEL: deletes the insert (NotFound if there is none)."""
        self._run(f"DEL {_text.check_name(name)}")

    def directory(self) -> Directory:
        """DIR: the live inserts and the figures of the library."""
        reply = self._run("DIR")
        fields = {f.name: reply[f.name] for f in dataclasses.fields(Directory) if f.name != "inserts"}
        return Directory(inserts=[Entry(e["name"], e["lines"], e["record"]) for e in reply["inserts"]],
                         **fields)

    def pack(self, directory_size: int) -> None:
        """PAC: rewrites the library without deleted space, with a new directory size."""
        self._run(f"PAC {_count(directory_size)}")

    def check(self) -> dict:
        """The integrity check (velk check --json) as a dict; reports, never raises, damage."""
        done = subprocess.run([self.program, "check", "--json", "--wait", str(self._wait), "--",
                               self.path], cwd=self._cwd, capture_output=True, check=False)
        if done.returncode == BUSY_STATUS:
            raise Busy(_last_message(done.stderr) or f"{self.path} is in use")
        if done.returncode not in (0, 1) or not done.stdout.strip():
            raise Error(_last_message(done.stderr) or f"velk check ended with status {done.returncode}")
        return json.loads(done.stdout)


def _count(value: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise ValueError(f"a directory size is a whole number: {value!r}")
    return value


def _last_message(stderr: bytes) -> str:
    lines = [line.removeprefix("velk check: ").removeprefix("velk: ")
             for line in stderr.decode("utf-8", "replace").splitlines() if line.strip()]
    return lines[-1] if lines else ""


def _failure(reply: dict) -> Error:
    """The exception for a reply whose ok is false."""
    text = "; ".join(reply.get("errors") or []) or reply.get("message") or f"{reply.get('command')} failed"
    kind = (reply.get("command"), reply.get("status"))
    if kind in _NOT_FOUND:
        return NotFound(text, reply)
    if kind in _EXISTS:
        return Exists(text, reply)
    return Error(text, reply)
