"""How files are cut among the shards: the files, back to back, into runs
of about as many bytes each, each cut moved to the start of a line; a worker
reads its own pieces and tells how many lines each held, from which the
client numbers the lines of the later pieces of a file."""

import os
from array import array
from collections.abc import Iterator
from dataclasses import dataclass, field
from typing import BinaryIO, cast

from quarn_miner import _engine
from quarn_miner.database import Database

# The bytes that open a file written with a byte order mark: the reader
# drops them from a file's first line only.
BYTE_ORDER_MARK = b"\xef\xbb\xbf"


@dataclass(frozen=True, slots=True)
class Piece:
    """The lines of file number `file` that start from byte `start` on and
    before byte `end` (to its end for None), each bound moved on to the
    start of a line."""

    file: int
    start: int
    end: int | None


@dataclass(frozen=True, slots=True)
class Refusal:
    """Why a shard could not be read: its first line refused, by number
    within its piece of file number `file` (its bytes, or None for the line
    whose words pass the most distinct tokens a vocabulary holds), or, for
    `line` 0, the reason the file could not be read."""

    file: int
    line: int
    text: bytes | str | None


@dataclass(slots=True)
class FilesRead:
    """What a worker tells of its shard: the size of each file as it sees
    them (None for one it cannot see), the number of line feeds in each of
    its pieces read, by file, and why it stopped, if it did."""

    sizes: list[int | None]
    line_feeds: list[tuple[int, int]] = field(default_factory=list)
    refusal: Refusal | None = None


def file_size(path: str) -> int | None:
    try:
        return os.stat(path).st_size
    except OSError:
        return None


def shard_pieces(sizes: list[int | None], shards: int, number: int) -> list[Piece]:
    """The pieces of shard `number` of `shards`. A file of no size (or none
    known) goes whole to the shard whose run holds its place: a file that
    tells no size may hold lines all the same, and one that cannot be read
    is told by one shard, in its place among the files."""
    total = sum(size or 0 for size in sizes)
    low, high = total * number // shards, total * (number + 1) // shards
    last = number == shards - 1
    pieces = []
    place = 0
    for file, size in enumerate(sizes):
        if size:
            if place < high and place + size > low:
                end = high - place
                pieces.append(Piece(file, max(low - place, 0), end if end < size else None))
        elif low <= place < high or (last and place == total):
            pieces.append(Piece(file, 0, None))
        place += size or 0
    return pieces


def lines_before(reads: list[FilesRead], files: int) -> list[dict[int, int]]:
    """For each shard, by the reads of all in order, the number of lines of
    each of its files that earlier shards hold: what turns a line's number
    within a piece into its number in the file."""
    before = []
    lines = [0] * files
    for read in reads:
        before.append({file: lines[file] for file, _ in read.line_feeds})
        for file, line_feeds in read.line_feeds:
            lines[file] += line_feeds
    return before


def read_pieces(
    paths: list[str], sizes: list[int | None], pieces: list[Piece]
) -> tuple[Database, FilesRead]:
    """The sequences of the pieces, in order, and what was read of them; the
    first piece that cannot be read or holds a refused line ends the
    reading with an empty database and its `Refusal`. The native reader
    names each piece by its file's number, which the shard's origins turn
    back."""
    read = FilesRead(sizes)
    database = _engine.read_files(Database, _piece_texts(paths, pieces, read))
    if _refused(database, read):
        return Database([]), read
    return cast(Database, database), read


def read_token_pieces(
    paths: list[str], sizes: list[int | None], pieces: list[Piece]
) -> tuple[_engine.Database, FilesRead, bytes]:
    """As `read_pieces`, each line's words its tokens: the database of their
    codes, what was read, and the tokens in code order, as the token reader
    codes and joins them. A shard holds no more distinct tokens than one
    database: its reading stops at the line that passes them."""
    read = FilesRead(sizes)
    found = _engine.read_token_files(_engine.Database, _piece_texts(paths, pieces, read))
    if _refused(found if len(found) == 3 else None, read):
        return _engine.Database.from_codes(array("I"), array("q"), 0), read, b""
    database, tokens = cast(tuple[_engine.Database, bytes], found)
    return database, read, tokens


def _piece_texts(
    paths: list[str], pieces: list[Piece], read: FilesRead
) -> Iterator[tuple[str, bytes]]:
    """The pieces' texts, named by their files' numbers, until one cannot be
    read, which `read` tells with the lines of each piece."""
    for piece in pieces:
        try:
            text = _piece_text(paths[piece.file], piece)
        except OSError as error:
            read.refusal = Refusal(piece.file, 0, error.strerror or str(error))
            return
        read.line_feeds.append((piece.file, text.count(b"\n")))
        yield str(piece.file), text


def _refused(found: object, read: FilesRead) -> bool:
    """Whether the reading stopped: at a line refused, which `found` then
    is and `read` takes, or at a piece that could not be read."""
    if isinstance(found, tuple):
        file, line, text = found
        read.refusal = Refusal(int(file), line, text)
    return read.refusal is not None


def _piece_text(path: str, piece: Piece) -> bytes:
    with open(path, "rb") as file:
        start = _line_start(file, piece.start)
        end = None if piece.end is None else _line_start(file, piece.end)
        file.seek(start)
        return file.read() if end is None else file.read(end - start)


def _line_start(file: BinaryIO, offset: int) -> int:
    """The first start of a line at or after byte `offset`, past lines that
    open with a byte order mark: a piece that began with one would lose it
    as a file does, where the whole file keeps it as a symbol."""
    if offset == 0:
        return 0
    # The line that holds the byte before: a line starts at `offset` when
    # that byte ends one.
    file.seek(offset - 1)
    file.readline()
    while True:
        start = file.tell()
        if file.read(len(BYTE_ORDER_MARK)) != BYTE_ORDER_MARK:
            return start
        file.readline()
