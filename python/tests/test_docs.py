"""The Python examples of README.md and docs/python.md run as they are shown."""

from __future__ import annotations

import contextlib
import io
import os
import re
import unittest

import velk
from support import ScratchTest

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def python_block(document: str) -> str:
    """The first ```python block of a document of the tree."""
    with open(os.path.join(SOURCE, document)) as f:
        return re.search(r"^```python\n(.*?)^```$", f.read(), re.M | re.S).group(1)


class Examples(ScratchTest):
    def run_example(self, document: str) -> str:
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(python_block(document), document, "exec"), {})
        return printed.getvalue()

    def test_the_guide_example(self):
        self.assertEqual(self.run_example("docs/python.md").splitlines(), [
            """["      PRINT *, 'HELLO'", "      PRINT *, 'WORLD'"]""",
            "HELLO 2",
            "INSERT NOSUCH NOT FOUND: NOTHING DELETED",
            "True",
        ])

    def test_the_readme_example_on_a_library_of_the_current_directory(self):
        with velk.Library(os.path.join(self.dir, "inserts.lib")) as lib:
            lib.init(5)
        self.assertEqual(self.run_example("README.md").splitlines(), [
            """['HELLO'] ["      PRINT *, 'HELLO'"]""",
            "INSERT NOSUCH NOT FOUND: NOTHING COPIED",
        ])


if __name__ == "__main__":
    unittest.main()
