"""The engine's database, built from rows or read from files.

The native class holds the sequences; reading files, and the errors that
name a file and line, are the readers' work, so the files are read here and
their content handed to the engine.
"""

from collections.abc import Iterable
from typing import Self

from quarn_miner import _engine
from quarn_miner.readers import FilePath, line_error, read_bytes, refuse_single_path

__all__ = ["Database"]


class Database(_engine.Database):
    """An immutable native database: `Database(rows)` from str rows or
    sequences of one-character str, or `Database.from_file(path)` and
    `Database.from_files(paths)` from files, one byte per symbol plus 16
    bytes per sequence. Read back with `len`, `[i]` and iteration; files read
    from tell `files` and the file and line of each sequence, `origin(i)`."""

    # As immutable as its native part: no attribute can be added.
    __slots__ = ()

    @classmethod
    def from_file(cls, source: FilePath) -> Self:
        """The sequences of a file by the line rules of `read_sequences`,
        "-" for standard input, read straight into native memory. Any path
        the operating system takes will do; `files` and `origin` tell it as
        os.fsdecode does."""
        return cls.from_files((source,))

    @classmethod
    def from_files(cls, sources: Iterable[FilePath]) -> Self:
        """The sequences of the files back to back, numbered in the order of
        the files; the first line refused raises the `InputError` that
        `read_sequences` raises, before any later file is read."""
        refuse_single_path(sources, "sources")
        read = _engine.read_files(cls, map(read_bytes, sources))
        if isinstance(read, tuple):
            name, number, line = read
            raise line_error(name, number, line)
        return read
