"""What the tests of the velk module share: the program under test and a scratch directory.

The velk program is the one named by VELK_PROGRAM (ctest passes the built
one).  Each test works in a temporary directory of its own, which also
holds the module's private directory.
"""

from __future__ import annotations

import os
import select
import subprocess
import tempfile
import unittest
from unittest import mock

import velk

PROGRAM = os.environ.get("VELK_PROGRAM", "")


class ScratchTest(unittest.TestCase):
    """A test in a fresh directory, with velk's program and a library path in it."""

    def setUp(self):
        if not PROGRAM:
            self.skipTest("VELK_PROGRAM names no velk program")
        scratch = tempfile.TemporaryDirectory(prefix="velk-test.")
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        patch = mock.patch.object(tempfile, "tempdir", self.dir)
        patch.start()
        self.addCleanup(patch.stop)
        self.path = os.path.join(self.dir, "t.lib")

    def library(self, size: int = 10, **options) -> velk.Library:
        """A new library of size directory records, closed at the end of the test."""
        lib = velk.Library(self.path, **options)
        self.addCleanup(lib.close)
        lib.init(size)
        return lib

    def private_dirs(self) -> list[str]:
        return [n for n in os.listdir(self.dir) if n.startswith("velk-py.")]


def hold_library(test: unittest.TestCase, path: str):
    """Has another velk process hold the library's exclusive lock; returns what lets it go.

    INI keeps its lock while it waits for its answer; the answer N leaves
    the library as it was.  The lock goes at the end of the test at the
    latest.
    """
    holder = subprocess.Popen([PROGRAM, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)

    def release():
        if holder.returncode is None:
            holder.communicate(b"N\n", timeout=10)

    holder.stdin.write(b"INI 10\n")
    holder.stdin.flush()
    seen = b""
    while b"(Y/N)" not in seen:
        ready, _, _ = select.select([holder.stdout], [], [], 10)
        chunk = os.read(holder.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            holder.kill()
            holder.wait()
            test.fail(f"the holder never asked INI's question: {seen!r}")
        seen += chunk
    test.addCleanup(release)
    return release
