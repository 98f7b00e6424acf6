"""The exceptions of the velk module.

Every failure of a command is raised as Error or one of its kinds; the
reply of the session, when there was one, goes with it.
"""

from __future__ import annotations


class Error(Exception):
    """A command failed, or the session could not carry it out.

    The text is the host's message (its status line or its own complaint).
    ``reply`` is the command's JSON object as a dict, or None when the
    session ended without one; ``status`` is the system's status number
    from it, or None.
    """

    def __init__(self, message: str, reply: dict | None = None):
        super().__init__(message)
        self.reply = reply
        self.status = reply.get("status") if reply else None


class NotFound(Error):
    """The library holds no insert of that name."""


class Exists(Error):
    """ADD of a name that the library holds already (replace() files it anew)."""


class Busy(Error):
    """Another process used the library for all of the wait: nothing was done.

    The session ends there (exit status 75); the next call starts a new one.
    """
