"""A caller's buffer that another thread rewrites while the engine reads it
gives the answer of what was read or a ValueError, never a read or write
out of place nor a database holding what its checks refuse: numpy writes an
array without the interpreter lock, so a check made before the reading holds
nothing. Under the sanitized build a stale check is a crash."""

import threading
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from dataclasses import dataclass
from typing import Any

import numpy
import pytest

from quarn_miner import _engine

# Large enough that a call spans many of the writer's rewrites, small
# enough that the calls of every case take a few seconds under ASan.
ROWS = 1 << 18
SEQUENCE_LENGTH = 64
# More codes than numpy copies with the lock held, so that the table too
# is rewritten while it is read.
VOCABULARY = 5000
GROUPS = ROWS // SEQUENCE_LENGTH
CALLS = 40
CODES_LIMIT = 2**24

RNG = numpy.random.default_rng(7)
VALUES = RNG.integers(0, VOCABULARY, ROWS, dtype=numpy.uint32)
CODES = RNG.permutation(VOCABULARY).astype(numpy.uint32)
GROUP_OF_ROW = RNG.integers(0, GROUPS, ROWS, dtype=numpy.uint32)
ORDER = RNG.permutation(ROWS).astype(numpy.int64)
LENGTHS = numpy.full(ROWS // SEQUENCE_LENGTH, SEQUENCE_LENGTH, numpy.int64)
TABLE = RNG.permutation(VOCABULARY).astype(numpy.uint32)
DATABASE = _engine.Database.from_codes(VALUES, LENGTHS, VOCABULARY)


def grouped(**buffers: Any) -> Any:
    arguments: dict[str, Any] = {
        "values": VALUES,
        "codes": CODES,
        "groups": GROUP_OF_ROW,
        "rows": ORDER,
    }
    arguments.update(buffers)
    return _engine.grouped_events(
        arguments["values"], arguments["codes"], arguments["groups"], GROUPS, arguments["rows"]
    )


@dataclass(frozen=True)
class Race:
    """A call on a copy of `valid` whose middle item another thread keeps
    turning into `hostile` and back. One item changes, not all: a check then
    often passes on the valid value and the reading after it meets the
    hostile one."""

    name: str
    valid: Any
    hostile: int
    call: Callable[[Any], Any]


RACES = [
    Race("grouped_events values", VALUES, 2**31, lambda shared: grouped(values=shared)),
    Race("grouped_events groups", GROUP_OF_ROW, 2**31, lambda shared: grouped(groups=shared)),
    Race("grouped_events rows", ORDER, 2**40, lambda shared: grouped(rows=shared)),
    Race(
        "grouped_events rows listed twice",
        ORDER,
        int(ORDER[0]),
        lambda shared: grouped(rows=shared),
    ),
    Race(
        "from_codes codes",
        VALUES,
        VOCABULARY + 1000,
        lambda shared: _engine.Database.from_codes(shared, LENGTHS, VOCABULARY),
    ),
    Race(
        "from_codes lengths",
        LENGTHS,
        0,
        lambda shared: _engine.Database.from_codes(VALUES, shared, VOCABULARY),
    ),
    Race(
        "recoded table",
        TABLE,
        CODES_LIMIT + 1000,
        lambda shared: DATABASE.recoded(shared, vocabulary_size=VOCABULARY),
    ),
]


def answer(result: Any) -> Any:
    """A result as a value to compare: a database's vocabulary and rows, or
    the bytes of each buffer."""
    if isinstance(result, _engine.Database):
        return result.vocabulary_size, list(result)
    return [bytes(column) for column in result]


@contextmanager
def rewritten(shared: Any, valid: Any, hostile: int) -> Iterator[None]:
    """The middle item of `shared` made `hostile`, then `valid` copied back
    over it with numpy, which lets go of the interpreter lock meanwhile,
    over and over by another thread until the block ends: hostile half the
    time to a reader without the lock. Waiting for the lock most often after
    a copy, the writer leaves `shared` valid while the engine checks it with
    the lock held."""
    done = threading.Event()

    def write() -> None:
        while not done.is_set():
            shared[len(shared) // 2] = hostile
            numpy.copyto(shared, valid)

    writer = threading.Thread(target=write)
    writer.start()
    try:
        yield
    finally:
        done.set()
        writer.join()


@pytest.mark.parametrize("race", RACES, ids=[race.name for race in RACES])
def test_a_buffer_rewritten_during_a_call_gives_its_answer_or_a_refusal(race: Race) -> None:
    expected = answer(race.call(race.valid))
    shared = race.valid.copy()
    with rewritten(shared, race.valid, race.hostile):
        for _ in range(CALLS):
            try:
                result = race.call(shared)
            except ValueError:
                continue
            assert answer(result) == expected
