"""velk: insert libraries from Python, through one velk session per library.

    import velk

    with velk.Library("inserts.lib") as lib:
        lib.add("HELLO", ["      PRINT *, 'HELLO'"])
        print(lib.names(), lib.get("HELLO"))

Each Library keeps one `velk --json` process open on its library and sends
it one command a line; the work runs in that process, so nothing a command
meets can end the interpreter.  Failures are raised: NotFound, Exists,
Busy (the library was in use for all of the wait), else Error with the
host's message.  Names and lines are checked before they are sent
(ValueError): a name has one to six printable characters, without blank or
double quote; a line at most 80 columns, no line break, and no first word
that would end the insert.
"""

from ._errors import Busy, Error, Exists, NotFound
from ._library import Directory, Entry, Library, find_program

__all__ = ["Busy", "Directory", "Entry", "Error", "Exists", "Library", "NotFound", "find_program"]
