"""What both readers of event tables share: the reading asked for, its
results, a bad row and the message of a missing column, and a CSV file's
content, refused where a quote opens a cell that none closes."""

import csv
import gzip
import io
import mmap
import os
import re
import zlib
from collections.abc import Callable, Iterator, Sequence
from contextlib import contextmanager, suppress
from dataclasses import dataclass
from typing import TYPE_CHECKING

from quarn_miner.readers import InputError
from quarn_miner.vocabulary import (
    CodedRows,
)

if TYPE_CHECKING:
    pass

# Text that reads as a number, as pyarrow takes one in a CSV file.
NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*")
# The bytes after which a quote opens a cell, as a cell starts there.
CELL_STARTS = b",\r\n"
UTF8_BOM = b"\xef\xbb\xbf"


class SkippedRowsWarning(UserWarning):
    """Bad rows of a table read with `on_bad_rows="skip"`, left out: the
    message tells how many, of how many rows, and the first of them."""


class SequenceIds:
    """The id of each sequence of a table, made Python objects when first
    asked for: a million rows' ids cost a good part of reading the table,
    and many a caller never asks."""

    __slots__ = ("_ids", "_make")

    def __init__(self, make: Callable[[], tuple[object, ...]]) -> None:
        self._make: Callable[[], tuple[object, ...]] | None = make
        self._ids: tuple[object, ...] = ()

    def get(self) -> tuple[object, ...]:
        """The ids, by sequence, made on the first call."""
        make = self._make
        if make is not None:
            self._ids = make()
            self._make = None
        return self._ids


@dataclass(frozen=True, slots=True)
class EventTable:
    """A table's sequences, coded, and the id of each in the table."""

    rows: CodedRows
    ids: SequenceIds

    @property
    def sequence_ids(self) -> tuple[object, ...]:
        """The id of each sequence in the table, by sequence."""
        return self.ids.get()


@dataclass(frozen=True, slots=True)
class Reading:
    """What a table is read for: its columns, and how."""

    name: str
    sequence: str
    order: str | None
    event: str
    order_as_text: bool
    skip_bad_rows: bool

    @property
    def titles(self) -> list[str]:
        """The columns read, in this order: sequence, event, order."""
        return [self.sequence, self.event, *([self.order] if self.order is not None else [])]


@dataclass(frozen=True, slots=True)
class BadRow:
    row: int
    column: str | None
    why: str

    def __str__(self) -> str:
        if self.column is None:
            return f"row {self.row}: {self.why}"
        return f"row {self.row}, column {self.column!r}: {self.why}"


class NeedsRows(Exception):
    """A column holds what only a reading row by row tells: a bad row, or
    order text that pyarrow does not parse as `datetime` does."""


def missing_column(name: str, column: str, header: Sequence[str]) -> InputError:
    return InputError(f"{name}: no column {column!r} in {', '.join(map(repr, header))}")


def refuse_missing(name: str, titles: Sequence[str], header: Sequence[str]) -> None:
    for title in titles:
        if title not in header:
            raise missing_column(name, title, header)


@contextmanager
def csv_content(name: str) -> Iterator[bytes | mmap.mmap]:
    """The bytes of a CSV file, uncompressed, mapped where they need no
    uncompressing; refused where a quote opens a cell that none closes."""
    content: bytes | mmap.mmap
    try:
        if name.endswith(".gz"):
            with gzip.open(name) as compressed:
                content = compressed.read()
        else:
            with open(name, "rb") as file:
                content = (
                    mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
                    if os.fstat(file.fileno()).st_size
                    else b""
                )
    except OSError as error:
        raise InputError(f"{name}: {error.strerror or error}") from None
    except EOFError, zlib.error:
        raise InputError(f"{name}: the compressed data is cut short or damaged") from None
    try:
        _refuse_unclosed_quote(name, content)
        yield content
    finally:
        if isinstance(content, mmap.mmap):
            # pyarrow's threads may hold the mapping a moment past a failed
            # read: it is then unmapped as the last of them lets go.
            with suppress(BufferError):
                content.close()


def _refuse_unclosed_quote(name: str, content: bytes | mmap.mmap) -> None:
    """Refuses a file where a quote opens a cell that no quote closes: the
    csv module and pyarrow alike would read the rest of the file as that
    cell.

    Each run of quotes acts on whether the text is inside a quoted cell: at
    a cell's start an odd run turns it in or out and an even one keeps it;
    elsewhere an odd run leaves it outside (closing a quoted cell, or text
    in another) and an even one keeps it. So the file ends inside a quoted
    cell where an odd number of odd runs at a cell's start follows the last
    odd run elsewhere, the last of them opening that cell. Walked from the
    end, that is a few runs in a file that is well formed."""
    opening = None
    turns = 0
    end = len(content)
    while (last := content.rfind(b'"', 0, end)) >= 0:
        first = last
        while first > 0 and content[first - 1] == ord('"'):
            first -= 1
        end = first
        if (last - first) % 2:
            continue
        if (
            first == 0
            or content[first - 1] in CELL_STARTS
            or (first == len(UTF8_BOM) and content[:first] == UTF8_BOM)
        ):
            turns += 1
            opening = first if opening is None else opening
        else:
            break
    if turns % 2 == 0 or opening is None:
        return
    before = bytes(content[:opening]).decode("utf-8-sig", errors="replace")
    # The rows before the quote and the one it stands in, the header first.
    rows = sum(1 for cells in csv.reader(io.StringIO(before + "x", newline="")) if cells) - 1
    where = f"row {rows}" if rows else "the header"
    raise InputError(
        f"{name}: {where}: a quote opens a cell that no quote closes, which would take in the "
        "rest of the file"
    )
