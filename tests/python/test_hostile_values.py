"""Nothing reachable from Python may crash the interpreter.

Every failure must surface as TypeError, ValueError or MemoryError (or as the
exception a caller's own hook raised), a failed call must leave the Pattern
and the miner as they were, and whatever settings the miner accepts must
give a sane result.
"""

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import reference
from _quarn_miner import Pattern, PatternMiner
from helpers import UNDER_ASAN, assert_finishes_in_child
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
from invariants import (
    FIXED_DB,
    PROBE,
    SAMPLE_FIELDS,
    behaviour,
    check_mined,
    check_occurrences,
    check_pattern_shape,
    check_projection_shape,
    sample_pattern,
    snapshot,
)
from strategies import INT32, PROJECTIONS

# A claimed length that no allocation can satisfy; ASan would abort on it.
HUGE_LEN = 10**6 if UNDER_ASAN else 2**62

HOSTILE = settings(
    max_examples=60 if UNDER_ASAN else 200,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)

# The module's own failures, plus what a caller's container hook raised.
ALLOWED = (TypeError, ValueError, MemoryError, Hostile)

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
    lambda: zip("ab", "cd", strict=True),
    lambda: range(3),
    lambda: memoryview(b"a"),
]

INT32_MIN, INT32_MAX = reference.INT32_MIN, reference.INT32_MAX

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
valid_candidates = st.sets(symbols, max_size=3)
any_float = st.floats(allow_nan=True, allow_infinity=True)


# Mostly valid values with a hostile part deep inside, so that conversion
# fails after it has built something.
tainted_row = st.lists(st.one_of(symbols, symbols, scalars), min_size=1, max_size=5)
tainted_symbols = st.one_of(tainted_row, tainted_row.map(tuple))
tainted_database = st.lists(st.one_of(valid_symbols, tainted_row, hostile), max_size=4)
tainted_projection = st.dictionaries(
    st.one_of(INT32, hashable_scalars),
    st.one_of(st.tuples(INT32, INT32), st.lists(st.one_of(INT32, scalars), max_size=3), hostile),
    min_size=1,
    max_size=3,
)
tainted_candidates = st.one_of(
    st.frozensets(st.one_of(symbols, hashable_scalars), min_size=1, max_size=4),
    st.dictionaries(st.one_of(symbols, hashable_scalars), st.none(), max_size=4).map(dict.keys),
)


def either(*valid):
    """A valid value, or a hostile one."""
    return st.one_of(*valid, hostile)


symbols_arg = either(valid_symbols, tainted_symbols)
database_arg = either(valid_database, tainted_database)
projection_arg = either(PROJECTIONS, tainted_projection)
candidates_arg = either(valid_candidates, tainted_candidates)
int32_arg = either(INT32)
float_arg = either(any_float)
bool_arg = either(st.booleans())


def attempt(call):
    """The call's result, or the exception it raised, which must be allowed."""
    try:
        return call(), None
    except ALLOWED as error:
        return None, error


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
    after = dict(zip(PROPERTY_VALUES, snapshot(p), strict=True))
    before = dict(zip(PROPERTY_VALUES, SAMPLE_FIELDS, strict=True))
    check_pattern_shape(p)
    if error is not None:
        assert after == before
    else:
        # Only the assigned field changes.
        del after[name], before[name]
        assert after == before


def held_settings(alpha, min_size, max_size, duration, k, sort_alpha):
    """The settings a miner that accepted these arguments holds: integers
    read through __int__ or __index__, the duration through __float__ or
    __index__, sort_alpha through __bool__ (None as False)."""
    return [int(alpha), int(min_size), int(max_size), float(duration), int(k), bool(sort_alpha)]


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
    # Whatever settings got through, a small database gives a sane answer,
    # and in a child first, in case it would never come.
    assert_finishes_in_child(
        held_settings(alpha, min_size, max_size, duration, k, sort),
        ["mine", "project", "project_soft"],
        FIXED_DB,
        PROBE.pattern,
        tolerance=1.0,
    )
    found = miner.mine(FIXED_DB)
    check_mined(FIXED_DB, found, k if isinstance(k, int) else INT32_MAX)
    check_occurrences(FIXED_DB, PROBE.pattern, miner.project(FIXED_DB, PROBE))
    check_occurrences(FIXED_DB, PROBE.pattern, miner.project_soft(FIXED_DB, PROBE, 1.0), True)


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
