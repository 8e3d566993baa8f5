"""What a caller's hook that raises, lies or calls back turns into.

What pybind11 does with a caller's hook that raises, as observed:
- Number hooks (__index__, __int__, __float__, __bool__) are only tried as a
  conversion: their exception is swallowed and the call fails as a mismatch,
  with TypeError.
- Container hooks run while the value is read (__len__ and __getitem__ of a
  Sequence, __iter__ of a Set, a Mapping's items(), a generator's body): their
  exception propagates unchanged. So does the interpreter's own error for a
  broken __len__ result: ValueError below zero, OverflowError past Py_ssize_t.
- A plain object whose __iter__ raises is never iterated: it is not one of the
  accepted kinds, so the call is a mismatch, TypeError.
"""

import collections.abc

import pytest

from _quarn_miner import Pattern, PatternMiner
from helpers import fields, make_pattern, needs_plain_allocator
from hostile_objects import (
    BadLen,
    Hostile,
    Liar,
    RaisingBool,
    RaisingFloat,
    RaisingIndex,
    RaisingInt,
    RaisingIter,
    RaisingMapping,
    RaisingSet,
    raising_generator,
)
from invariants import FIXED_DB, behaviour, sample_pattern


def in_pattern(slot):
    def call(value):
        arguments = {"pattern": [], "projection": {}, "candidates": set(), "support": 0}
        arguments[slot] = value
        return Pattern(**arguments)

    return call


def assigned(name):
    return lambda value: setattr(sample_pattern(), name, value)


def in_miner(slot):
    def call(value):
        arguments = dict(alpha=2, min_size=1, max_size=2, duration=2.0, k=3, sort_alpha=True)
        arguments[slot] = value
        return PatternMiner(**arguments)

    return call


def method(name):
    miner = PatternMiner(2, 1, 2, 2.0, 3, True)
    pattern = make_pattern("a")
    calls = {
        "mine": lambda db: miner.mine(db),
        "project": lambda db: miner.project(db, pattern),
        "project_soft": lambda db: miner.project_soft(db, pattern, 1.0),
        "tolerance": lambda tolerance: miner.project_soft([["a"]], pattern, tolerance),
    }
    return calls[name]


@pytest.mark.parametrize(
    ("call", "make", "error"),
    [
        # Number hooks are swallowed: a mismatch.
        (in_pattern("support"), RaisingIndex, TypeError),
        (in_pattern("support"), RaisingInt, TypeError),
        (assigned("support"), RaisingIndex, TypeError),
        (assigned("coef"), RaisingFloat, TypeError),
        (in_miner("alpha"), RaisingIndex, TypeError),
        (in_miner("k"), RaisingInt, TypeError),
        (in_miner("duration"), RaisingFloat, TypeError),
        (in_miner("duration"), RaisingIndex, TypeError),
        (in_miner("sort_alpha"), RaisingBool, TypeError),
        (method("tolerance"), RaisingFloat, TypeError),
        (in_pattern("projection"), lambda: {RaisingIndex(): (0, 1)}, TypeError),
        (in_pattern("projection"), lambda: {0: (0, RaisingInt())}, TypeError),
        # Objects that are neither sequences nor accepted iterables are not read.
        (in_pattern("pattern"), RaisingIter, TypeError),
        (method("mine"), RaisingIter, TypeError),
        # Container hooks propagate the caller's own exception.
        (in_pattern("pattern"), lambda: BadLen(None), Hostile),
        (in_pattern("pattern"), lambda: Liar(["a"], 2), Hostile),
        (in_pattern("pattern"), lambda: raising_generator(["a", "b"]), Hostile),
        (assigned("pattern"), lambda: raising_generator(["a"]), Hostile),
        (in_pattern("candidates"), RaisingSet, Hostile),
        (assigned("candidates"), RaisingSet, Hostile),
        (in_pattern("projection"), RaisingMapping, Hostile),
        (assigned("projection"), RaisingMapping, Hostile),
        (in_pattern("projection"), lambda: {0: Liar([0], 2)}, Hostile),
        (method("mine"), lambda: raising_generator([["a"]]), Hostile),
        (method("mine"), lambda: [["a"], raising_generator(["b"])], Hostile),
        (method("project"), lambda: Liar([["a"]], 3), Hostile),
        (method("project_soft"), lambda: [["a"], Liar(["b"], 2)], Hostile),
        # The interpreter's own error for a broken __len__ result.
        (in_pattern("pattern"), lambda: BadLen(-1), ValueError),
        (in_pattern("pattern"), lambda: BadLen(2**64), OverflowError),
        (method("mine"), lambda: BadLen(-1), ValueError),
        (method("mine"), lambda: [BadLen(2**64)], OverflowError),
    ],
)
def test_raising_hooks_give_a_documented_exception(call, make, error):
    with pytest.raises(error) as raised:
        call(make())
    assert type(raised.value) is error
    if error is Hostile:
        # The very exception the hook raised, not a rewrapped one.
        assert raised.value.args[0] in {
            "__len__",
            "__getitem__",
            "generator",
            "Set.__iter__",
            "Mapping.items",
        }


@needs_plain_allocator
@pytest.mark.parametrize(
    "call",
    [
        in_pattern("pattern"),
        assigned("pattern"),
        method("mine"),
        method("project"),
        lambda value: method("mine")([["a"], value]),
        lambda value: method("project_soft")([value]),
    ],
)
def test_a_claimed_length_no_allocation_can_hold_is_refused(call):
    # Room is reserved for the claimed length before any item is read: it
    # fails as bad_alloc (MemoryError), or as length_error (ValueError) where
    # the length is past what a vector of rows can ever hold.
    with pytest.raises((MemoryError, ValueError)):
        call(Liar(["a"], 2**62))


def test_hooks_that_call_back_into_the_module_see_consistent_state():
    miner = PatternMiner(4, 1, 3, 2.0, 6, True)
    expected = behaviour(miner)
    p = make_pattern("ab")

    class Reentrant(collections.abc.Sequence):
        """A database that mines and rewrites the pattern while being read."""

        def __init__(self, rows):
            self.rows = rows

        def __len__(self):
            return len(self.rows)

        def __getitem__(self, index):
            assert behaviour(miner) == expected
            p.pattern = ["c"]
            return self.rows[index]

    class Tolerance:
        def __float__(self):
            p.pattern = ["b", "c"]
            miner.mine(FIXED_DB)
            return 1.0

    rows = [list("abc"), list("cab"), list("bcab")]
    mined_from_hooks = [fields(q) for q in miner.mine(Reentrant(rows))]
    assert mined_from_hooks == [fields(q) for q in miner.mine(rows)]
    # The native call reads the pattern once every argument is converted, so
    # it sees the rewrite made while the database was read.
    p.pattern = ["a", "b"]
    assert miner.project(Reentrant(rows), p) == {1: (0, 1), 0: (2, 3), 2: (1, 2)}
    assert p.pattern == ["c"]
    assert miner.project_soft(rows, p, Tolerance()) == miner.project_soft(
        rows, make_pattern("bc"), 1.0
    )
    assert behaviour(miner) == expected
