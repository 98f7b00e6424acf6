"""What the tests of the velk module share: the program under test and a scratch directory.

The velk program is the one named by VELK_PROGRAM (ctest passes the built
one).  Each test works in a temporary directory of its own, which also
holds the module's private directory.
"""

from __future__ import annotations

import fcntl
import os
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
    """Holds the library's exclusive lock, as another process's writer does; returns what lets it go.

    The lock is taken on a descriptor of the test's own, and goes at the
    end of the test at the latest.
    """
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    fcntl.flock(fd, fcntl.LOCK_EX)
    held = [fd]

    def release():
        if held:
            os.close(held.pop())

    test.addCleanup(release)
    return release
