"""Insert names and insert lines, checked before they reach the session.

A name goes into a command line and a line into an insert source, so both
are checked here: a name that held a blank or a line break could carry a
second command, and a line that the library reads as an END line would end
the insert early.  The library files each line in 80 columns, brought to
upper case outside a script block; the rules below are the library's own.
"""

from __future__ import annotations

from ._errors import Error

COLUMNS = 80  # a library record
END_WORD_COLUMNS = 20  # the columns in which the first word of an END line is sought
MAX_NAME = 6

# Printable ASCII but the blank, and no double quote, which the session
# reads as the start of a quoted word.
_NAME_CHARACTERS = frozenset(chr(c) for c in range(0x21, 0x7F)) - {'"'}
_FORBIDDEN_IN_LINE = ("\n", "\r", "\0")


def check_name(name: str) -> str:
    """Returns name if it can be sent as an insert name, else raises ValueError."""
    if not isinstance(name, str):
        raise TypeError(f"an insert name is a str, not {type(name).__name__}")
    if not 1 <= len(name) <= MAX_NAME:
        raise ValueError(f"an insert name has one to six characters: {name!r}")
    if not set(name) <= _NAME_CHARACTERS:
        raise ValueError(f"an insert name holds printable characters other than blank and '\"': {name!r}")
    return name


def first_word(record: bytes) -> bytes:
    """The first blank-separated word within columns 1 to 20 (b'' when none)."""
    words = record[:END_WORD_COLUMNS].split(b" ")
    return next((w for w in words if w), b"")


def is_end_line(record: bytes) -> bool:
    """Whether the library takes this line, as filed (after the case rule), as an END line."""
    word = first_word(record)
    return word.startswith(b"END") and not word.startswith(b"ENDHIER")


def _is_marker(upper: bytes) -> bool:
    """A script-block marker: EBSCRIP or EB-SCRIP at column 1, anything after."""
    rest = upper[2:]
    if rest.startswith(b"-"):
        rest = rest[1:]
    return upper.startswith(b"EB") and rest.startswith(b"SCRIP")


def encode_lines(lines, encoding: str) -> list[bytes]:
    """The insert's lines as the records of a source, checked.

    Raises ValueError for a line that holds a line break or NUL, is longer
    than 80 columns in the encoding, or that the library would take for
    the insert's END line (its first word begins with END: the module
    writes that line itself).
    """
    if isinstance(lines, (str, bytes)):
        raise TypeError("lines is a sequence of str, not one str")
    records = []
    script = False
    for number, line in enumerate(lines, 1):
        if not isinstance(line, str):
            raise TypeError(f"line {number} is a {type(line).__name__}, not a str")
        if any(c in line for c in _FORBIDDEN_IN_LINE):
            raise ValueError(f"line {number} holds a line break or NUL: {line!r}")
        record = line.encode(encoding, "surrogateescape")
        if len(record) > COLUMNS:
            raise ValueError(f"line {number} is longer than {COLUMNS} columns: {line!r}")
        # The case rule: a line that begins with a blank or ';' keeps its case
        # inside a script block; any other is converted and starts or ends one.
        if record[:1] in (b"", b" ", b";"):
            filed = record if script else record.upper()
        else:
            filed = record.upper()
            script = _is_marker(filed)
        if is_end_line(filed):
            raise ValueError(f"line {number} would end the insert (its first word begins with END): {line!r}")
        records.append(record)
    return records


def decode_text(text: list[str], encoding: str) -> list[str]:
    """The lines of a GET reply without the END line and the blanks that pad a record.

    The reply's strings hold one character for each byte of the record.
    """
    records = [line.encode("latin-1").rstrip(b" ") for line in text]
    if records and is_end_line(records[-1]):
        records.pop()
    return [r.decode(encoding, "surrogateescape") for r in records]


def quoted_file_word(path: str) -> str:
    """path as one file word of a command line."""
    if any(c in path for c in '"\n\r\0'):
        raise Error(f"the module's temporary directory cannot be named in a command: {path!r}")
    return f'"{path}"'
