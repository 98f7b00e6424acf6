"""velk.Library against the velk program: the commands, their failures, the checks of names and lines."""

from __future__ import annotations

import os
import signal
import stat
import textwrap
import threading
import time
import unittest
from unittest import mock

import velk
from support import PROGRAM, ScratchTest, hold_library


class Commands(ScratchTest):
    def test_an_insert_goes_in_and_comes_back_as_the_library_files_it(self):
        lib = self.library()
        lib.add("HELLO", ["      print *, 'hi'", "", "x" * 80, "trailing   "])
        lib.add("sign", ["ebscript", " keep Case", ";also Kept", "back to upper"])
        self.assertEqual(lib.get("HELLO"), ["      PRINT *, 'HI'", "", "X" * 80, "TRAILING"])
        self.assertEqual(lib.get("SIGN"), ["EBSCRIPT", " keep Case", ";also Kept", "BACK TO UPPER"])
        self.assertEqual(lib.get("sign"), lib.get("SIGN"))
        self.assertEqual(lib.names(), ["HELLO", "SIGN"])
        self.assertEqual(lib.count(), 2)
        self.assertIn("HELLO", lib)
        self.assertNotIn("NONE", lib)
        lib.add("EMPTY", [])
        self.assertEqual(lib.get("EMPTY"), [])

    def test_replace_delete_pack_and_the_directory_figures(self):
        lib = self.library(size=4)
        lib.add("A", ["one"])
        lib.add("B", ["two", "lines"])
        lib.replace("A", ["new"])
        lib.replace("C", ["filed by replace"])
        lib.delete("B")
        d = lib.directory()
        self.assertEqual([(e.name, e.lines) for e in d.inserts], [("A", 2), ("C", 2)])
        self.assertEqual((d.directory_used, d.directory_size, d.recoverable_directory), (4, 4, 2))
        self.assertEqual(lib.get("A"), ["NEW"])
        lib.pack(3)
        d = lib.directory()
        self.assertEqual((d.directory_used, d.directory_size, d.recoverable_records), (2, 3, 0))
        self.assertEqual([lib.get(n) for n in lib.names()], [["NEW"], ["FILED BY REPLACE"]])

    def test_failures_are_raised_and_the_session_goes_on(self):
        lib = self.library(size=2)
        lib.add("A", ["one"])
        cases = [
            (velk.NotFound, "INSERT Z NOT FOUND", lambda: lib.get("Z")),
            (velk.NotFound, "INSERT Z NOT FOUND", lambda: lib.delete("Z")),
            (velk.Exists, "INSERT A IS ALREADY IN THE LIBRARY", lambda: lib.add("A", ["again"])),
            (velk.Error, "DIRECTORY SIZE 1 IS TOO SMALL", lambda: lib.pack(1)),
        ]
        for kind, text, call in cases:
            with self.subTest(text), self.assertRaises(kind) as raised:
                call()
            self.assertIn(text, str(raised.exception))
            self.assertIs(raised.exception.reply["ok"], False)
        lib.add("B", ["two"])
        with self.assertRaisesRegex(velk.Error, "DIRECTORY FULL") as raised:
            lib.add("C", ["three"])
        self.assertNotIsInstance(raised.exception, (velk.NotFound, velk.Exists))
        self.assertEqual(raised.exception.status, 4)
        self.assertEqual(lib.names(), ["A", "B"])

    def test_a_library_that_is_not_there_is_an_error_and_is_not_made(self):
        lib = velk.Library(self.path, program=PROGRAM)
        self.addCleanup(lib.close)
        with self.assertRaisesRegex(velk.Error, "t.lib"):
            lib.names()
        self.assertFalse(os.path.exists(self.path))

    def test_a_library_named_like_a_command_word(self):
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.dir)
        with velk.Library("DIR") as lib:
            lib.init(3)
            lib.add("A", ["x"])
        with velk.Library("DIR") as lib:
            self.assertEqual(lib.names(), ["A"])
            # A relative path names the library of the directory it was given in.
            os.chdir(os.path.dirname(self.dir))
            self.assertTrue(lib.check()["sound"])

    def test_check_reports_damage_without_raising(self):
        lib = self.library()
        lib.add("A", ["one"])
        self.assertTrue(lib.check()["sound"])
        with open(self.path, "r+b") as f:
            f.seek(0)
            f.write(b"garbage header")
        verdict = lib.check()
        self.assertFalse(verdict["sound"])
        self.assertTrue(verdict["problems"])


class Checks(ScratchTest):
    """Names and lines are refused before anything is sent."""

    def test_names_that_could_carry_another_command_are_refused(self):
        lib = self.library()
        lib.add("KEEP", ["kept"])
        for name in ["", "ABCDEFG", "A B", "A\nDEL KEEP", "A\tB", 'A"B', "É", "A\0"]:
            for call in (lib.get, lib.delete, lib.__contains__, lambda n: lib.add(n, ["x"])):
                with self.subTest(name=name, call=call), self.assertRaises(ValueError):
                    call(name)
        self.assertEqual(lib.names(), ["KEEP"])

    def test_lines_that_the_library_would_cut_or_end_on_are_refused(self):
        lib = self.library()
        refused = [
            ["a\nEND"], ["a\rb"], ["a\0b"], ["x" * 81], ["é" * 41],
            ["END"], ["end of text"], ["ENDIF"], ["   END"], ["END."], [" " * 17 + "ENDHIERARCHY"],
            ["ebscript", "end"],  # a line not beginning with a blank ends the script block
        ]
        for lines in refused:
            with self.subTest(lines=lines), self.assertRaises(ValueError):
                lib.add("A", lines)
        with self.assertRaises(TypeError):
            lib.add("A", "one string")
        self.assertEqual(lib.names(), [])

    def test_lines_that_look_like_an_end_but_are_none_are_filed_whole(self):
        lib = self.library()
        kept = [
            ["ENDHIER", "ENDHIERARCHY x"],
            [" " * 20 + "END"],  # a first word past column 20
            ["ebscript", " end", ";end"],  # a script block keeps the case
            ["EB-SCRIPXYZ", " end"],
            ["x end", "extend"],
        ]
        for number, lines in enumerate(kept):
            with self.subTest(lines=lines):
                name = f"K{number}"
                lib.add(name, lines)
                self.assertEqual(len(lib.get(name)), len(lines))


class Session(ScratchTest):
    def test_busy_when_the_library_stays_locked_and_the_next_command_starts_anew(self):
        lib = self.library(wait=0)
        lib.add("A", ["one"])
        release = hold_library(self, self.path)
        for call in (lib.names, lambda: lib.add("B", ["two"])):
            with self.assertRaisesRegex(velk.Busy, "in use by another process"):
                call()
        release()
        lib.add("B", ["two"])
        self.assertEqual(lib.names(), ["A", "B"])

    def test_an_interrupted_command_ends_whole_and_the_next_one_gets_its_own_answer(self):
        lib = self.library(wait=10)
        lib.add("A", ["one"])
        release = hold_library(self, self.path)

        def interrupt(signum, frame):
            release()  # the waiting ADD gets its lock and runs
            raise KeyboardInterrupt

        previous = signal.signal(signal.SIGALRM, interrupt)
        self.addCleanup(signal.signal, signal.SIGALRM, previous)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with self.assertRaises(KeyboardInterrupt):
            lib.add("B", ["two"])  # waits for the lock
        self.assertEqual(lib.names(), ["A", "B"])
        self.assertTrue(lib.check()["sound"])

    def test_threads_sharing_a_library_each_get_their_own_answers(self):
        lib = self.library(size=40)
        wrong = []

        def work(thread):
            try:
                for i in range(5):
                    name = f"T{thread}N{i}"
                    lib.add(name, [name, "x" * thread])
                    if lib.get(name) != [name, "X" * thread]:
                        wrong.append(name)
            except Exception as e:
                wrong.append(repr(e))

        threads = [threading.Thread(target=work, args=(t,), daemon=True) for t in range(8)]
        for t in threads:
            t.start()
        deadline = time.monotonic() + 20
        for t in threads:
            t.join(timeout=max(0, deadline - time.monotonic()))
        self.assertEqual([t for t in threads if t.is_alive()], [])
        self.assertEqual(wrong, [])
        self.assertEqual(sorted(lib.names()), sorted(f"T{t}N{i}" for t in range(8) for i in range(5)))

    def fake_program(self, script: str) -> str:
        path = os.path.join(self.dir, "fake-velk")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + textwrap.dedent(script))
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_options_reach_the_program_and_an_ending_without_answer_is_an_error(self):
        args = os.path.join(self.dir, "args")
        fake = self.fake_program(f"""\
            printf '%s\\n' "$@" >{args}
            echo 'velk: the disk is full' >&2
            exit 2
            """)
        lib = velk.Library("-x.lib", program=fake, wait=2.5, sync="ordered")
        self.addCleanup(lib.close)
        with self.assertRaisesRegex(velk.Error, "^the disk is full$") as raised:
            lib.count()
        self.assertNotIsInstance(raised.exception, velk.Busy)
        with open(args) as f:
            self.assertEqual(f.read().split("\n"),
                             ["--json", "--yes", "--wait", "3", "--sync", "ordered", "--", "./-x.lib", ""])

    def test_the_program_comes_from_the_option_the_environment_or_path(self):
        fake = self.fake_program("exit 0\n")
        cases = [({"VELK_PROGRAM": fake}, None, fake), ({"VELK_PROGRAM": ""}, fake, fake),
                 ({"VELK_PROGRAM": "", "PATH": self.dir}, "fake-velk", fake)]
        for env, program, found in cases:
            with self.subTest(env=env, program=program), mock.patch.dict(os.environ, env):
                self.assertEqual(velk.find_program(program), found)
        with mock.patch.dict(os.environ, {"VELK_PROGRAM": "", "PATH": self.dir}):
            with self.assertRaisesRegex(velk.Error, "no program 'velk'"):
                velk.Library(self.path)
        with self.assertRaisesRegex(velk.Error, "cannot start"):
            velk.Library(self.path, program=os.path.join(self.dir, "missing"))
        self.assertEqual(self.private_dirs(), [])

    def test_options_out_of_range_are_refused(self):
        for options in [{"sync": "never"}, {"wait": -1}, {"wait": 86401}, {"wait": "60"}]:
            with self.subTest(options=options), self.assertRaises(ValueError):
                velk.Library(self.path, program=PROGRAM, **options)
        self.assertEqual(self.private_dirs(), [])

    def test_close_ends_the_session_and_leaves_no_file(self):
        with self.library() as lib:
            lib.add("A", ["one"])
            self.assertEqual(len(self.private_dirs()), 1)
            child = lib._session._child
        self.assertIsNotNone(child.returncode)
        self.assertEqual(self.private_dirs(), [])
        with self.assertRaisesRegex(velk.Error, "closed"):
            lib.names()
        lib.close()


if __name__ == "__main__":
    unittest.main()
