"""One `velk --json` session: a child process spoken to through pipes.

Each command is one line on the child's standard input, and its answer the
one JSON object that the session prints on a line of its own for it.  The
child runs in a session of its own, so that ^C in the interpreter stops
the Python code and not the command in flight; the child ends when its
standard input closes, however the interpreter ends.  Its standard error
goes to a file in the module's private directory, read only when a
failure's object does not say why or the child ends without answering (a
lock not had in time, an I/O failure), which ends the session: the next
command starts a new one.  Every child starts in the directory in which
the session was made, so that a relative library path keeps its meaning.
"""

from __future__ import annotations

import contextlib
import json
import os
import subprocess
import threading

from ._errors import Busy, Error

BUSY_STATUS = 75  # the library was in use for all of the wait
ENDING_SECONDS = 5  # how long a session that may be ending is given to end


class Session:
    def __init__(self, argv: list[str], private_dir: str, cwd: str):
        self._argv = argv
        self._dir = private_dir
        self._cwd = cwd
        self._lock = threading.Lock()
        self._child: subprocess.Popen | None = None
        self._errors = ""  # the file of the child's standard error
        self._read = 0  # how much of it has been read
        self._starts = 0
        self._start()

    def _start(self) -> None:
        self._starts += 1
        self._errors = os.path.join(self._dir, f"stderr.{self._starts}")
        self._read = 0
        with open(self._errors, "ab") as errors:
            try:
                self._child = subprocess.Popen(
                    self._argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors,
                    cwd=self._cwd, start_new_session=True)
            except OSError as e:
                raise Error(f"cannot start {self._argv[0]}: {e.strerror}") from None

    def command(self, line: str) -> dict:
        """Sends one command line and returns its JSON object as a dict.

        Raises Busy when the child ended with status 75, Error when it ended
        otherwise without an answer; either way the session is over.
        """
        with self._lock:
            reply = self._parse(self._exchange(line))
            if reply.get("busy") or (not reply.get("ok") and not reply.get("errors") and not reply.get("message")):
                self._explain(reply)
            # The host's messages of a command come before its object.
            self._read = os.path.getsize(self._errors)
            return reply

    def _exchange(self, line: str) -> bytes:
        """Writes the command line and reads the answer (b"" when the child ended)."""
        if self._child is None:
            self._start()
        try:
            self._child.stdin.write(os.fsencode(line) + b"\n")
            self._child.stdin.flush()
            return self._child.stdout.readline()
        except BrokenPipeError:
            return b""
        except BaseException:
            # Interrupted between the command and its answer: the answer
            # could no longer be told from the next command's.
            self._discard()
            raise

    def _parse(self, answer: bytes) -> dict:
        if not answer:
            self._ended()
        try:
            return json.loads(answer)
        except ValueError:
            self._discard()
            raise Error(f"the session answered with no JSON object: {answer[:200]!r}") from None

    def _explain(self, reply: dict) -> None:
        """A lock not had in time (the object's "busy"), or a failure that the
        object does not explain: the session ends after such an object.
        Raises when the session ends; else the errors are the command's
        messages on standard error."""
        messages = self._messages()
        try:
            self._child.wait(timeout=ENDING_SECONDS)
        except subprocess.TimeoutExpired:
            reply["errors"] = messages.splitlines()
        else:
            self._ended(messages)

    def _ended(self, messages: str = "") -> None:
        status = self._child.wait()
        message = "\n".join(filter(None, [messages, self._messages()]))
        message = message or f"{self._argv[0]} ended with status {status}"
        self._discard()
        if status == BUSY_STATUS:
            raise Busy(message)
        raise Error(message)

    def _messages(self) -> str:
        """What the child wrote to standard error since the last answer, without the program's prefix."""
        with open(self._errors, "rb") as errors:
            errors.seek(self._read)
            text = errors.read()
        self._read += len(text)
        lines = [line.removeprefix("velk: ") for line in text.decode("utf-8", "replace").splitlines()
                 if line.strip()]
        return "\n".join(lines[-5:])

    def _discard(self) -> None:
        """Ends the child (closing its input ends a session) and forgets it."""
        child, self._child = self._child, None
        if child is None:
            return
        for stream in (child.stdin, child.stdout):
            with contextlib.suppress(OSError):
                stream.close()
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        with contextlib.suppress(OSError):
            os.unlink(self._errors)

    def close(self) -> None:
        """Ends the session with EX and waits for the child.  Idempotent."""
        with self._lock:
            if self._child is None:
                return
            try:
                self._child.stdin.write(b"EX\n")
                self._child.stdin.flush()
                self._child.stdout.readline()
            except OSError:
                pass
            self._discard()
