"""Nothing reachable from Python may crash the interpreter.

Every failure must surface as TypeError, ValueError or MemoryError (or as the
exception a caller's own hook raised), a failed call must leave the Pattern
and the miner as they were, memory must not grow over repeated calls, and
extreme settings must give defined results quickly.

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
import copy
import json
import math
import os
import pickle
import subprocess
import sys
import textwrap
import time

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import _quarn_miner
from _quarn_miner import Pattern, PatternMiner

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")
# ASan keeps its own shadow address space and aborts on an impossible
# allocation instead of throwing, so RSS, RLIMIT_AS and bad_alloc mean
# nothing there.
needs_plain_allocator = pytest.mark.skipif(
    UNDER_ASAN, reason="ASan reserves its own address space and aborts on failed allocations"
)
# A claimed length that no allocation can satisfy; ASan would abort on it.
HUGE_LEN = 10**6 if UNDER_ASAN else 2**62
# Slow sanitised builds get more room before a call counts as hanging.
QUICK_SECONDS = 20.0 if UNDER_ASAN else 2.0

HOSTILE = settings(
    max_examples=60 if UNDER_ASAN else 200,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)


class Hostile(Exception):
    """Raised by the hooks below, to tell the caller's errors from the module's."""


# The module's own failures, plus what a caller's container hook raised.
ALLOWED = (TypeError, ValueError, MemoryError, Hostile)


class RaisingIndex:
    def __index__(self):
        raise Hostile("__index__")


class RaisingInt:
    def __int__(self):
        raise Hostile("__int__")


class RaisingFloat:
    def __float__(self):
        raise Hostile("__float__")


class RaisingBool:
    def __bool__(self):
        raise Hostile("__bool__")


class RaisingIter:
    def __iter__(self):
        raise Hostile("__iter__")


class Liar(collections.abc.Sequence):
    """Claims `length` items but holds only `items`; reading past them raises."""

    def __init__(self, items, length):
        self.items = list(items)
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if isinstance(index, slice) or not 0 <= index < len(self.items):
            raise Hostile("__getitem__")
        return self.items[index]


class BadLen(collections.abc.Sequence):
    """__len__ either raises or returns what the interpreter refuses."""

    def __init__(self, result):
        self.result = result

    def __len__(self):
        if self.result is None:
            raise Hostile("__len__")
        return self.result

    def __getitem__(self, index):
        return "a"


class RaisingSet(collections.abc.Set):
    def __contains__(self, item):
        return False

    def __len__(self):
        return 1

    def __iter__(self):
        raise Hostile("Set.__iter__")


class RaisingMapping(collections.abc.Mapping):
    def __getitem__(self, key):
        raise Hostile("Mapping.__getitem__")

    def __len__(self):
        return 1

    def __iter__(self):
        return iter([0])

    def items(self):
        raise Hostile("Mapping.items")


def raising_generator(items):
    yield from items
    raise Hostile("generator")


# Fresh per draw: generators and liars are stateful.
ODD_OBJECTS = [
    RaisingIndex,
    RaisingInt,
    RaisingFloat,
    RaisingBool,
    RaisingIter,
    RaisingSet,
    RaisingMapping,
    lambda: BadLen(None),
    lambda: BadLen(-1),
    lambda: Liar(["a", "b"], HUGE_LEN),
    lambda: Liar([], 3),
    lambda: Pattern(["a"], {0: (0, 1)}, {"b"}, 1),
    lambda: PatternMiner(2, 1, 2, 2.0, 3, True),
    object,
    lambda: Pattern,
    lambda: len,
    lambda: NotImplemented,
    lambda: ...,
    lambda: 1 + 2j,
    lambda: iter(["a"]),
    lambda: {"a": 1}.keys(),
    lambda: {"a": 1}.values(),
    lambda: map(str, "ab"),
    lambda: zip("ab", "cd"),
    lambda: range(3),
    lambda: memoryview(b"a"),
]

hashable_scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(),
    st.sampled_from([INT32_MAX, INT32_MIN, 2**31, INT32_MIN - 1, 2**63, 2**64, -(2**100)]),
    st.floats(),
    st.sampled_from(["a", "b", "é", "\xff", "\x00", "'", "", "ab", "€", "\ud800", "a" * 1000]),
    st.text(max_size=3),
    st.binary(max_size=2),
)
scalars = st.one_of(
    hashable_scalars,
    st.binary(max_size=2).map(bytearray),
    st.sampled_from(ODD_OBJECTS).map(lambda make: make()),
)


def containers(children):
    items = st.lists(children, max_size=4)
    return st.one_of(
        items,
        items.map(tuple),
        items.map(lambda xs: (x for x in xs)),
        items.map(raising_generator),
        items.map(lambda xs: Liar(xs, len(xs) + 1)),
        st.dictionaries(hashable_scalars, children, max_size=3),
        st.dictionaries(hashable_scalars, children, max_size=3).map(lambda d: d.items()),
        st.frozensets(hashable_scalars, max_size=3),
        st.sets(hashable_scalars, max_size=3),
    )


hostile = st.recursive(scalars, containers, max_leaves=12)

symbols = st.sampled_from(["a", "b", "c", "d", "{", "\x7f", "é", "\x80", "'"])
valid_symbols = st.lists(symbols, max_size=4)
valid_database = st.lists(st.lists(symbols, max_size=6), max_size=4)
int32 = st.integers(INT32_MIN, INT32_MAX)
valid_projection = st.dictionaries(int32, st.tuples(int32, int32), max_size=3)
valid_candidates = st.sets(symbols, max_size=3)
any_float = st.floats(allow_nan=True, allow_infinity=True)


# Mostly valid values with a hostile part deep inside, so that conversion
# fails after it has built something.
tainted_row = st.lists(st.one_of(symbols, symbols, scalars), min_size=1, max_size=5)
tainted_symbols = st.one_of(tainted_row, tainted_row.map(tuple))
tainted_database = st.lists(st.one_of(valid_symbols, tainted_row, hostile), max_size=4)
tainted_projection = st.dictionaries(
    st.one_of(int32, hashable_scalars),
    st.one_of(st.tuples(int32, int32), st.lists(st.one_of(int32, scalars), max_size=3), hostile),
    min_size=1,
    max_size=3,
)
tainted_candidates = st.one_of(
    st.frozensets(st.one_of(symbols, hashable_scalars), min_size=1, max_size=4),
    st.dictionaries(st.one_of(symbols, hashable_scalars), st.none(), max_size=4).map(dict.keys),
)


def either(valid, tainted=st.nothing()):
    return st.one_of(valid, tainted, hostile)


symbols_arg = either(valid_symbols, tainted_symbols)
database_arg = either(valid_database, tainted_database)
projection_arg = either(valid_projection, tainted_projection)
candidates_arg = either(valid_candidates, tainted_candidates)
int32_arg = either(int32)
float_arg = either(any_float)
bool_arg = either(st.booleans())


def snapshot(p):
    return (p.pattern, p.projection, p.candidates, p.support, p.coef)


def sample_pattern():
    return Pattern(["a", "b"], {0: (0, 2), 7: (-3, 9)}, {"c", "é"}, -4)


SAMPLE_FIELDS = (["a", "b"], {0: (0, 2), 7: (-3, 9)}, {"c", "é"}, -4, 0.0)

# A database on which each operation finds something, with symbols outside
# the alphabet and high bytes among them.
FIXED_DB = [list("abcab"), list("bca"), list("cab{"), list("a\x7fé"), []]
PROBE = Pattern(["a", "b"], {}, set(), 0)


def mined(found):
    return [
        (p.pattern, sorted(p.projection.items()), sorted(p.candidates), p.support, p.coef)
        for p in found
    ]


def behaviour(miner):
    """What a miner does on fixed inputs: equal before and after any failed call."""
    return (
        mined(miner.mine(FIXED_DB)),
        miner.project(FIXED_DB, PROBE),
        miner.project_soft(FIXED_DB, PROBE, 1.0),
    )


def check_symbol(s):
    assert type(s) is str and len(s) == 1 and ord(s) < 256


def check_projection_shape(projection):
    assert type(projection) is dict
    for key, value in projection.items():
        assert type(key) is int and INT32_MIN <= key <= INT32_MAX
        assert type(value) is tuple and len(value) == 2
        assert all(type(v) is int and INT32_MIN <= v <= INT32_MAX for v in value)


def check_pattern_shape(p):
    assert type(p.pattern) is list
    for s in p.pattern:
        check_symbol(s)
    check_projection_shape(p.projection)
    assert type(p.candidates) is set
    for s in p.candidates:
        check_symbol(s)
    assert type(p.support) is int and INT32_MIN <= p.support <= INT32_MAX
    assert type(p.coef) is float
    try:
        text = repr(p)
    except UnicodeDecodeError:
        # Only bytes of 0x80 and above can fail to decode.
        assert any(ord(s) >= 0x80 for s in p.pattern)
    else:
        assert text.startswith("Pattern('") and text.endswith("')")


def is_subsequence(needle, haystack):
    rest = iter(haystack)
    return all(symbol in rest for symbol in needle)


def check_occurrences(database, symbols, projection, contiguous=False):
    """Every entry is an occurrence of `symbols` inside its own sequence."""
    check_projection_shape(projection)
    for index, (start, end) in projection.items():
        assert 0 <= index < len(database)
        sequence = list(database[index])
        assert 0 <= start < end <= len(sequence)
        if contiguous:
            assert end - start == len(symbols)
        else:
            assert sequence[start] == symbols[0] and sequence[end - 1] == symbols[-1]
            assert is_subsequence(symbols, sequence[start:end])


def check_mined(database, found, k, min_size=1, alpha=31):
    """What every mining result satisfies, whatever the settings."""
    assert type(found) is list and len(found) <= max(k, 0)
    present = {s for sequence in database for s in sequence}
    alphabet = {chr(c) for c in range(97, 97 + max(0, min(alpha, 31)))}
    assert len({tuple(p.pattern) for p in found}) == len(found)
    for p in found:
        assert type(p) is Pattern
        check_pattern_shape(p)
        assert p.pattern and p.pattern[0] in alphabet
        assert len(p.pattern) >= min_size
        assert p.coef == 0.0
        assert 0 <= p.support <= len(database)
        assert p.candidates <= present
        check_occurrences(database, p.pattern, p.projection)


def attempt(call):
    """The call's result, or the exception it raised, which must be allowed."""
    try:
        return call(), None
    except ALLOWED as error:
        return None, error


# --- Hostile values everywhere ----------------------------------------------


@HOSTILE
@given(symbols_arg, projection_arg, candidates_arg, int32_arg)
def test_pattern_constructor_survives_hostile_arguments(pattern, projection, candidates, support):
    p, error = attempt(lambda: Pattern(pattern, projection, candidates, support))
    if error is None:
        check_pattern_shape(p)
        assert p.coef == 0.0
    # Initialising an existing pattern again is ignored, before any conversion.
    existing = sample_pattern()
    assert existing.__init__(pattern, projection, candidates, support) is None
    assert snapshot(existing) == SAMPLE_FIELDS


PROPERTY_VALUES = {
    "pattern": symbols_arg,
    "projection": projection_arg,
    "candidates": candidates_arg,
    "support": int32_arg,
    "coef": float_arg,
}


@HOSTILE
@given(st.data())
def test_property_assignment_survives_hostile_values(data):
    name = data.draw(st.sampled_from(sorted(PROPERTY_VALUES)))
    value = data.draw(PROPERTY_VALUES[name])
    p = sample_pattern()
    _, error = attempt(lambda: setattr(p, name, value))
    after = dict(zip(PROPERTY_VALUES, snapshot(p)))
    before = dict(zip(PROPERTY_VALUES, SAMPLE_FIELDS))
    check_pattern_shape(p)
    if error is not None:
        assert after == before
    else:
        # Only the assigned field changes.
        del after[name], before[name]
        assert after == before


@HOSTILE
@given(int32_arg, int32_arg, int32_arg, float_arg, int32_arg, bool_arg)
def test_miner_constructor_survives_hostile_arguments(alpha, min_size, max_size, duration, k, sort):
    existing = PatternMiner(4, 1, 3, 2.0, 6, True)
    before = behaviour(existing)
    assert existing.__init__(alpha, min_size, max_size, duration, k, sort) is None
    assert behaviour(existing) == before

    miner, error = attempt(lambda: PatternMiner(alpha, min_size, max_size, duration, k, sort))
    if error is not None:
        return
    # Whatever settings got through, a small database gives a quick, sane answer.
    started = time.monotonic()
    found = miner.mine(FIXED_DB)
    check_mined(FIXED_DB, found, k if isinstance(k, int) else INT32_MAX)
    check_occurrences(FIXED_DB, PROBE.pattern, miner.project(FIXED_DB, PROBE))
    check_occurrences(FIXED_DB, PROBE.pattern, miner.project_soft(FIXED_DB, PROBE, 1.0), True)
    assert time.monotonic() - started < QUICK_SECONDS


# None stands for the Pattern argument: the sample, or a hostile value.
METHOD_ARGUMENTS = {
    "mine": (database_arg,),
    "project": (database_arg, None),
    "project_soft": (database_arg, None, float_arg),
}


def plain(database):
    """A database whose rows are lists of one-character str, as the module returns them."""
    return type(database) is list and all(
        type(row) is list and all(type(s) is str for s in row) for row in database
    )


@HOSTILE
@given(st.data())
def test_methods_survive_hostile_arguments(data):
    miner = PatternMiner(4, 1, 3, 2.0, 6, True)
    before = behaviour(miner)
    p = sample_pattern()
    name = data.draw(st.sampled_from(sorted(METHOD_ARGUMENTS)))
    args = []
    for strategy in METHOD_ARGUMENTS[name]:
        if strategy is None:
            args.append(p if data.draw(st.booleans()) else data.draw(hostile))
        else:
            args.append(data.draw(strategy))
    shape = data.draw(st.sampled_from(["exact"] * 5 + ["fewer", "more", "keyword"]))
    kwargs = {}
    if shape == "fewer":
        args.pop()
    elif shape == "more":
        args.append(data.draw(hostile))
    elif shape == "keyword":
        kwargs = {data.draw(st.sampled_from(["database", "arg0", "pattern", "x"])): args.pop()}

    result, error = attempt(lambda: getattr(miner, name)(*args, **kwargs))
    if shape != "exact":
        # Counted and named before any value is read.
        assert type(error) is TypeError
    elif error is None:
        if name == "mine":
            assert all(type(q) is Pattern for q in result)
            for q in result:
                check_pattern_shape(q)
        else:
            check_projection_shape(result)
        database = args[0]
        if plain(database):
            if name == "mine":
                check_mined(database, result, 6, alpha=4)
            elif args[1] is p:
                check_occurrences(database, p.pattern, result, contiguous=name == "project_soft")
    assert snapshot(p) == SAMPLE_FIELDS
    assert behaviour(miner) == before


# --- What a raising hook turns into -----------------------------------------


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
    pattern = Pattern(["a"], {}, set(), 0)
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
    p = Pattern(["a", "b"], {}, set(), 0)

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
    assert mined(miner.mine(Reentrant(rows))) == mined(miner.mine(rows))
    # The native call reads the pattern once every argument is converted, so
    # it sees the rewrite made while the database was read.
    p.pattern = ["a", "b"]
    assert miner.project(Reentrant(rows), p) == {1: (0, 1), 0: (2, 3), 2: (1, 2)}
    assert p.pattern == ["c"]
    assert miner.project_soft(rows, p, Tolerance()) == miner.project_soft(
        rows, Pattern(["b", "c"], {}, set(), 0), 1.0
    )
    assert behaviour(miner) == expected


def test_misusing_the_object_lifecycle_is_refused_or_ignored():
    p = sample_pattern()
    # A second __init__ is ignored, even one that could not convert.
    p.__init__(["z"], {}, set(), 99)
    p.__init__(["a", "bc"], {}, set(), 0)
    assert snapshot(p) == SAMPLE_FIELDS

    miner = PatternMiner(4, 1, 3, 2.0, 6, True)
    expected = behaviour(miner)
    miner.__init__(1, 1, 1, 1.0, 1, False)
    assert behaviour(miner) == expected

    for value in (p, miner):
        for clone in (copy.copy, copy.deepcopy, lambda v: pickle.loads(pickle.dumps(v))):
            with pytest.raises(TypeError):
                clone(value)

    class SkipsInit(Pattern):
        def __init__(self):
            pass

    class SkipsMinerInit(PatternMiner):
        def __init__(self):
            pass

    with pytest.raises(TypeError):
        SkipsInit()
    with pytest.raises(TypeError):
        SkipsMinerInit()
    with pytest.raises(AttributeError):
        del p.pattern
    # Descriptors and methods refuse an instance of the other class.
    with pytest.raises(TypeError):
        Pattern.support.__set__(miner, 1)
    with pytest.raises(TypeError):
        Pattern.pattern.__get__(miner)
    with pytest.raises(TypeError):
        PatternMiner.mine(p, [])
    with pytest.raises(TypeError):
        Pattern.__repr__(miner)
    assert snapshot(p) == SAMPLE_FIELDS


# --- Subprocesses ------------------------------------------------------------


def run_python(code, timeout=60):
    """Runs `code` in a fresh interpreter that imports this same module."""
    env = dict(os.environ)
    here = os.path.dirname(os.path.abspath(_quarn_miner.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, env.get("PYTHONPATH")]))
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
    )


# `bare` is a Pattern and `bare_miner` a PatternMiner that never ran __init__.
UNINITIALISED_USES = {
    "read pattern": "bare.pattern",
    "read support": "bare.support",
    "repr": "repr(bare)",
    "assign support": "bare.support = 1",
    "assign pattern": "bare.pattern = ['a']",
    "assign projection": "bare.projection = {0: (0, 1)}",
    "project it": "PatternMiner(2, 1, 2, 2.0, 3, True).project([['a', 'b']], bare)",
    "mine with it": "bare_miner.mine([['a', 'b']])",
    "project with it": "bare_miner.project([['a']], Pattern(['a'], {}, set(), 0))",
}


@pytest.mark.parametrize("use", sorted(UNINITIALISED_USES))
def test_instances_never_initialised_are_refused(use):
    # In a child, so that a regression crashes the child and not the suite.
    # A garbage read can surface as any error, so only TypeError counts.
    done = run_python(
        f"""
        from _quarn_miner import Pattern, PatternMiner
        bare = Pattern.__new__(Pattern)
        bare_miner = PatternMiner.__new__(PatternMiner)
        try:
            {UNINITIALISED_USES[use]}
        except TypeError:
            print("refused")
        """
    )
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-500:]}"
    assert done.stdout.strip() == "refused", done.stdout + done.stderr[-500:]


MEMORY_SCRIPT = """
import gc, json, os, sys
from _quarn_miner import Pattern, PatternMiner

PAGE = os.sysconf("SC_PAGE_SIZE")

def rss():
    gc.collect()
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE

HUGE = 2**62

class Liar:
    # Claims more items than it holds: the native copy is reserved, then dropped.
    def __init__(self, length): self.length = length
    def __len__(self): return self.length
    def __getitem__(self, i):
        if i >= 2: raise IndexError(i)
        return "a"

def failing_generator():
    yield from "abcd" * 25
    raise KeyError("stop")

database = [[chr(97 + (i * 7 + j * 3) % 5) for j in range(12)] for i in range(20)]
miner = PatternMiner(5, 1, 3, 2.0, 10, True)
p = Pattern(list("abc"), {i: (0, 3) for i in range(50)}, set("abcde"), 3)
# Each failure comes after a good part of 500 or more bytes has been converted,
# so a leak of that part would show.
long_symbols = ["a"] * 500
bad_symbols = long_symbols + ["ab"]
none_symbols = long_symbols + [None]
bad_projection = {i: (0, 1) for i in range(200)} | {-1: (0, 1, 2)}
odd_projection = {i: (0, 1) for i in range(200)} | {-1: "ab"}
bad_database = database + [["a", "bc"]]
FAILING = [
    lambda: Pattern(bad_symbols, {}, set(), 0),
    lambda: Pattern(long_symbols, bad_projection, set(), 0),
    lambda: Pattern(long_symbols, {}, ["a"], 0),
    lambda: Pattern(long_symbols, {}, {"a", None}, 0),
    lambda: Pattern(long_symbols, {}, set(), 2**31),
    lambda: Pattern(failing_generator(), {}, set(), 0),
    lambda: Pattern(Liar(HUGE), {}, set(), 0),
    lambda: PatternMiner(1, 1, 1, 1.0, 1, "x"),
    lambda: miner.mine(bad_database),
    lambda: miner.mine([Liar(HUGE)] + database),
    lambda: miner.project(bad_database, p),
    lambda: miner.project(database, None),
    lambda: miner.project_soft(database, p, "x"),
    lambda: miner.mine(database=database),
    lambda: setattr(p, "pattern", none_symbols),
    lambda: setattr(p, "projection", odd_projection),
    lambda: setattr(p, "candidates", {"a", "bc"}),
    lambda: setattr(p, "coef", "x"),
]

def failures():
    for call in FAILING:
        try:
            call()
        except Exception:
            pass
        else:
            raise AssertionError("a failing call returned")

WORK = {
    "mine": lambda: miner.mine(database),
    "project": lambda: miner.project(database, p),
    "project_soft": lambda: miner.project_soft(database, p, 1.0),
    "property reads": lambda: (p.pattern, p.projection, p.candidates, p.support, p.coef, repr(p)),
    "failed conversions": failures,
}
calls = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
growth = {}
for name, work in WORK.items():
    for _ in range(calls // 10):
        work()
    before = rss()
    for _ in range(calls):
        work()
    growth[name] = rss() - before
print(json.dumps(growth))
"""


@needs_plain_allocator
def test_repeated_calls_do_not_grow_memory(capsys):
    done = run_python(MEMORY_SCRIPT)
    assert done.returncode == 0, done.stderr[-2000:]
    growth = json.loads(done.stdout)
    figures = ", ".join(f"{name} {delta / 1024:+.0f} KiB" for name, delta in growth.items())
    with capsys.disabled():
        print(f"\nRSS growth over 10,000 calls each: {figures}")
    # A leaked argument or result of one call would be over 1 KiB, over 10 MiB in all.
    assert all(delta < 3 * 2**20 for delta in growth.values()), figures


RLIMIT_SCRIPT = """
import json, random, resource
from _quarn_miner import Pattern, PatternMiner

PAGE = resource.getpagesize()
HEADROOM = 64 * 2**20

def address_space():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * PAGE

class Claims:
    # A sequence of 8 GiB that is never read: the reservation alone must fail.
    def __len__(self): return 2**33
    def __getitem__(self, i):
        if i >= 2: raise KeyError("read past the reservation")
        return "a"

def signature(found):
    return [
        (p.pattern, sorted(p.projection.items()), sorted(p.candidates), p.support) for p in found
    ]

def behaviour():
    return [
        signature(miner.mine(small)),
        miner.project(small, probe),
        miner.project_soft(small, probe, 1.0),
    ]

small = [list("abc"), list("abd"), list("ca")]
miner = PatternMiner(4, 1, 3, 2.0, 10, True)
probe = Pattern(["a", "b"], {}, set(), 0)
expected = behaviour()

# One-symbol sequences sharing one list: 8 bytes each here, 9 natively (a
# symbol and an offset), so the copy outgrows the headroom.
many = [["a"]] * (HEADROOM // 4)
random.seed(7)
wide = [[chr(97 + random.randrange(20)) for _ in range(30)] for _ in range(40)]
# Every subsequence of every row is a pattern: the queue outgrows any limit.
explosive = PatternMiner(20, 1, 30, 1e6, 2**31 - 1, False)

CASES = {
    "Pattern of a huge sequence": lambda: Pattern(Claims(), {}, set(), 0),
    "assigning a huge sequence": lambda: setattr(probe, "pattern", Claims()),
    "mine copying the database": lambda: miner.mine(many),
    "project copying the database": lambda: miner.project(many, probe),
    "project_soft copying the database": lambda: miner.project_soft(many, probe, 1.0),
    "mine outgrowing the limit": lambda: explosive.mine(wide),
}
_, hard = resource.getrlimit(resource.RLIMIT_AS)
outcome = {}
for name, call in CASES.items():
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + HEADROOM, hard))
    try:
        call()
        outcome[name] = "returned"
    except BaseException as error:
        outcome[name] = type(error).__name__
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))

outcome["probe unchanged"] = probe.pattern == ["a", "b"]
outcome["miner unchanged"] = behaviour() == expected
# The exhausted miner's next search starts afresh.
fresh = PatternMiner(20, 1, 30, 1e6, 2**31 - 1, False)
outcome["exhausted miner starts afresh"] = sorted(signature(explosive.mine(small))) == sorted(
    signature(fresh.mine(small))
)
print(json.dumps(outcome))
"""


@needs_plain_allocator
def test_exhausted_memory_raises_memory_error_and_the_process_carries_on():
    done = run_python(RLIMIT_SCRIPT)
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-2000:]}"
    outcome = json.loads(done.stdout)
    assert outcome == {
        "Pattern of a huge sequence": "MemoryError",
        "assigning a huge sequence": "MemoryError",
        "mine copying the database": "MemoryError",
        "project copying the database": "MemoryError",
        "project_soft copying the database": "MemoryError",
        "mine outgrowing the limit": "MemoryError",
        "probe unchanged": True,
        "miner unchanged": True,
        "exhausted miner starts afresh": True,
    }


# --- Extreme settings ---------------------------------------------------------

# Every alphabet code 97..127 and some beyond it.
EVERY_CODE = [[chr(c) for c in range(96, 129)], list("{a\x7fz"), ["é", "a"], []]
SMALL = [list("abc"), list("abd"), list("ca")]


def first_positions(database, symbol):
    return {
        i: (row.index(symbol), row.index(symbol) + 1)
        for i, row in enumerate(database)
        if symbol in row
    }


def seeds(database, codes):
    """One-symbol patterns without candidates, as `mined` shows them."""
    found = []
    for c in codes:
        projection = first_positions(database, chr(c))
        found.append(([chr(c)], sorted(projection.items()), [], len(projection), 0.0))
    return found


def timed(call):
    started = time.monotonic()
    result = call()
    assert time.monotonic() - started < QUICK_SECONDS
    return result


@pytest.mark.parametrize(
    ("settings_", "database", "expected"),
    [
        # The alphabet stops at code 127: 31 seeds, none beyond. max_span 1
        # leaves no window, so no seed has candidates.
        ((INT32_MAX, 1, 1, 1.0, INT32_MAX, True), EVERY_CODE, seeds(EVERY_CODE, range(97, 128))),
        ((32, 1, 1, 1.0, 1000, True), EVERY_CODE, seeds(EVERY_CODE, range(97, 128))),
        # max_size 0 extends nothing and its max_span 0 leaves no window.
        ((4, 1, 0, 2.0, INT32_MAX, True), SMALL, seeds(SMALL, range(97, 101))),
        # max_span trunc(-1 * 2.0) = -2: every window is empty.
        ((4, 1, -1, 2.0, INT32_MAX, True), SMALL, seeds(SMALL, range(97, 101))),
        ((4, 1, INT32_MIN, 2.0, INT32_MAX, True), SMALL, seeds(SMALL, range(97, 101))),
        # NaN gives max_span 0: seeds only.
        ((4, 1, 3, math.nan, INT32_MAX, True), SMALL, seeds(SMALL, range(97, 101))),
        # A negative min_size keeps nothing and lets no position qualify.
        ((4, -1, 3, 2.0, INT32_MAX, True), SMALL, []),
        ((4, INT32_MIN, INT32_MAX, math.inf, INT32_MAX, True), SMALL, []),
        # A min_size beyond every length keeps nothing, whatever max_size allows.
        ((4, INT32_MAX, INT32_MAX, 1e300, INT32_MAX, False), SMALL, []),
        # max_span trunc(-5 * 2.0) = -10: nothing grows to min_size 5.
        ((4, 5, -5, 2.0, INT32_MAX, True), SMALL, []),
        ((INT32_MIN, 1, 3, 2.0, 10, True), SMALL, []),
        # k far above the search space returns all of it: a, a b, b, b a and
        # the 29 seeds that occur nowhere.
        (
            (INT32_MAX, 1, 2, 2.0, INT32_MAX, True),
            [list("ab"), list("ab"), list("ba")],
            [
                (["a"], [(0, (0, 1)), (1, (0, 1)), (2, (1, 2))], ["b"], 3, 0.0),
                (["a", "b"], [(0, (0, 2)), (1, (0, 2))], [], 2, 0.0),
                (["b"], [(0, (1, 2)), (1, (1, 2)), (2, (0, 1))], ["a"], 3, 0.0),
                (["b", "a"], [(2, (0, 2))], [], 1, 0.0),
                *seeds([], range(99, 128)),
            ],
        ),
    ],
)
def test_extreme_settings_give_defined_results_quickly(settings_, database, expected):
    miner = PatternMiner(*settings_)
    found = timed(lambda: miner.mine(database))
    check_mined(database, found, settings_[4], min_size=1, alpha=settings_[0])
    assert mined(found) == expected


@pytest.mark.parametrize(
    "settings_",
    [
        # max_size * duration past the int32 range: the window limits saturate
        # and are the implementation's choice; only plausibility is defined.
        (INT32_MAX, 1, INT32_MAX, math.inf, INT32_MAX, True),
        (INT32_MAX, 1, INT32_MAX, 1e300, INT32_MAX, False),
        (INT32_MAX, 0, 1000, 1e300, INT32_MAX, True),
        (INT32_MAX, 1, 3, -math.inf, INT32_MAX, True),
        (INT32_MAX, 1, -1, -1e300, INT32_MAX, False),
        (INT32_MAX, 0, INT32_MIN, -math.inf, INT32_MAX, True),
        (4, 1, INT32_MAX, 2.0, 1, False),
    ],
)
def test_saturated_window_limits_give_plausible_results_quickly(settings_):
    miner = PatternMiner(*settings_)
    database = SMALL + [list("abcabca"), list("{a\x7f")]
    found = timed(lambda: miner.mine(database))
    check_mined(database, found, settings_[4], min_size=max(settings_[1], 1))
    if settings_[4] == INT32_MAX:
        # No end test fires, so every seed is taken and kept; a seed's
        # projection and support do not depend on the window limits.
        got = [(p.pattern, sorted(p.projection.items()), p.support) for p in found]
        expected = [(s[0], s[1], s[3]) for s in seeds(database, range(97, 128))]
        assert sorted(g for g in got if len(g[0]) == 1) == expected
    # The same search twice gives the same answer.
    assert mined(miner.mine(database)) == mined(found)


def greedy_first(database, symbols, contiguous_only):
    """From the first appearance of the first symbol, each later one at its next appearance."""
    found = {}
    for i, row in enumerate(database):
        if symbols[0] not in row:
            continue
        start = row.index(symbols[0])
        position = start
        for symbol in symbols[1:]:
            position += 1
            while position < len(row) and row[position] != symbol and not contiguous_only:
                position += 1
            if position >= len(row) or row[position] != symbol:
                break
        else:
            found[i] = (start, position + 1)
    return found


PROJECTED = [list("xaxxbyb"), list("ab"), list("ba"), list("aab"), list("bbb"), [], list("a")]


@pytest.mark.parametrize(
    ("duration", "contiguous_only"),
    [
        # The gap budget saturates: any number of gaps.
        (1e300, False),
        (math.inf, False),
        (2.0**40, False),
        # NaN truncates to 0 and -inf to the int32 minimum: the budget is
        # negative (it must not wrap), so only gap-free occurrences count.
        (math.nan, True),
        (-math.inf, True),
        (-1e300, True),
    ],
)
@pytest.mark.parametrize("symbols", [["a", "b"], ["a"], ["b", "b", "b"], ["a", "x", "b"]])
def test_project_with_extreme_durations(duration, contiguous_only, symbols):
    miner = PatternMiner(INT32_MAX, INT32_MIN, INT32_MAX, duration, INT32_MIN, True)
    pattern = Pattern(symbols, {}, set(), 0)
    result = timed(lambda: miner.project(PROJECTED, pattern))
    check_occurrences(PROJECTED, symbols, result)
    assert result == greedy_first(PROJECTED, symbols, contiguous_only)


@pytest.mark.parametrize(
    ("tolerance", "first_window"),
    [
        # (n * tolerance) squared is inf, or far above any sum of squared code
        # differences: every long enough sequence passes at its first window,
        # whatever the sign.
        (math.inf, True),
        (-math.inf, True),
        (1e300, True),
        (-1e200, True),
        (1e10, True),
        # NaN fails every comparison; 0 and a square that underflows to 0
        # admit no sum, not even an exact match.
        (math.nan, False),
        (0.0, False),
        (-0.0, False),
        (1e-300, False),
    ],
)
@pytest.mark.parametrize("symbols", [["a", "b"], ["é"], list("abcabc")])
def test_project_soft_with_extreme_tolerances(tolerance, first_window, symbols):
    miner = PatternMiner(INT32_MAX, INT32_MIN, INT32_MAX, math.nan, INT32_MAX, True)
    pattern = Pattern(symbols, {}, set(), 0)
    database = PROJECTED + [list("abcabc"), ["é"], list("\x80\x7f")]
    result = timed(lambda: miner.project_soft(database, pattern, tolerance))
    check_occurrences(database, symbols, result, contiguous=True)
    expected = {i: (0, len(symbols)) for i, row in enumerate(database) if len(row) >= len(symbols)}
    assert result == (expected if first_window else {})
