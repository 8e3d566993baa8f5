"""The engine's search and locate functions: the heuristic search and both
locate operations give what the module gives, the exact search gives the
reference top k, and no thread count or concurrent caller changes a result.

The package's functions take the settings and symbols the command line
takes; the native functions under them take every setting the module takes,
and are held to the module and the reference over all of them."""

import os
import random
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal
from functools import partial

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import reference
from _quarn_miner import PatternMiner
from helpers import mined_fields, module_miner, native_settings
from quarn_miner import Pattern, _engine, mine, project, project_soft
from quarn_miner.checks import MAX_THREADS, default_threads
from quarn_miner.engine import Progress
from quarn_miner.planted import planted_database
from quarn_miner.results import MinedPattern
from strategies import LOCATE_VALUES, OUTSIDE, SYMBOLS, databases, mining_settings

EXAMPLES = settings(max_examples=150, deadline=None)

# The same rows in each form the native database reads.
SHAPES = {
    "lists": lambda rows: [list(row) for row in rows],
    "strings": lambda rows: ["".join(row) for row in rows],
    "tuples": lambda rows: tuple(tuple(row) for row in rows),
    "database": lambda rows: _engine.Database(["".join(row) for row in rows]),
}
shapes = st.sampled_from(sorted(SHAPES))
thread_counts = st.sampled_from([None, 1, 2, 5])


def native(source):
    return source if isinstance(source, _engine.Database) else _engine.Database(source)


def native_mine(source, *, exact=True, threads=None, **options):
    """The native search, on any settings the module takes."""
    return [
        MinedPattern(*found)
        for found in _engine.mine(
            native(source),
            native_settings(options),
            exact=exact,
            threads=default_threads() if threads is None else threads,
        )
    ]


@EXAMPLES
@given(databases(), mining_settings(), shapes, thread_counts)
def test_heuristic_search_is_the_modules(rows, s, shape, threads):
    expected = module_miner(s.options()).mine(rows)
    found = native_mine(SHAPES[shape](rows), **s.options(), exact=False, threads=threads)
    assert all(type(p) is MinedPattern for p in found)
    assert [mined_fields(p) for p in found] == [mined_fields(p) for p in expected]


@EXAMPLES
@given(databases(), mining_settings(), shapes, thread_counts)
def test_exact_search_is_the_reference_top_k(rows, s, shape, threads):
    # exact is the default.
    found = native_mine(SHAPES[shape](rows), **s.options(), threads=threads)
    assert all(type(p) is MinedPattern for p in found)
    assert [mined_fields(p) for p in found] == [mined_fields(f) for f in reference.top_k(rows, s)]


@settings(max_examples=60, deadline=None)
@given(databases(), mining_settings(k=st.integers(1, 10)), shapes)
def test_best_j_of_k_are_the_top_j(rows, s, shape):
    database = SHAPES[shape](rows)
    whole = [mined_fields(p) for p in native_mine(database, **s.options())]
    ranked = sorted(whole, key=reference.rank_key)
    if s.sort_alpha:
        assert whole == sorted(whole, key=lambda f: reference.symbol_key(f.symbols))
    else:
        assert whole == ranked[::-1]
    for j in range(s.k + 1):
        best = ranked[:j]
        expected = (
            sorted(best, key=lambda f: reference.symbol_key(f.symbols))
            if s.sort_alpha
            else best[::-1]
        )
        assert [
            mined_fields(p) for p in native_mine(database, **{**s.options(), "k": j})
        ] == expected


@EXAMPLES
@given(
    databases(),
    st.lists(SYMBOLS, max_size=4),
    LOCATE_VALUES,
    LOCATE_VALUES,
    shapes,
    st.booleans(),
    thread_counts,
)
def test_locating_is_the_modules(rows, symbols, duration, tolerance, shape, as_text, threads):
    # What else a Pattern carries plays no part in locating it.
    probe = Pattern(symbols, {0: (5, 1)}, {"q"}, 7)
    miner = PatternMiner(3, 1, 4, duration, 5, False)
    database = native(SHAPES[shape](rows))
    text = "".join(symbols).encode("latin-1")
    threads = default_threads() if threads is None else threads
    assert _engine.project(database, text, duration=duration, threads=threads) == miner.project(
        rows, probe
    )
    assert _engine.project_soft(
        database, text, tolerance=tolerance, threads=threads
    ) == miner.project_soft(rows, probe, tolerance)
    # The package's functions take a Pattern or its text alike, on the
    # values the command line takes.
    if all(value >= 0 and value != float("inf") for value in (duration, tolerance)):
        pattern = "".join(symbols) if as_text else probe
        assert project(database, pattern, duration=duration, threads=threads) == miner.project(
            rows, probe
        )
        assert project_soft(
            database, pattern, tolerance=tolerance, threads=threads
        ) == miner.project_soft(rows, probe, tolerance)


@pytest.fixture(scope="module")
def big():
    """Enough sequences for every thread to get a share, with planted motifs
    and a few symbols outside the alphabet."""
    rows = planted_database(
        sequences=6000, length=24, alpha=6, motifs=["abcd", "fcae"], rate=0.4, max_gap=2, seed=5
    )
    generator = random.Random(11)
    for row in rows:
        for _ in range(generator.randint(0, 2)):
            row[generator.randrange(len(row))] = generator.choice(OUTSIDE)
    # The native database, which takes any byte: the package's takes
    # printable ASCII only.
    return rows, _engine.Database(["".join(row) for row in rows])


# alpha, min_size, max_size, duration, k, sort_alpha
BIG_SEARCHES = {
    "support order": (6, 2, 4, 1.5, 25, False),
    # A small alphabet, where the gathering stop rule bites.
    "stop rule": (3, 1, 5, 2.0, 150, True),
    # Every three-symbol pattern has support 0: the cut falls among ties.
    "ties": (6, 3, 3, 1.0, 40, False),
}


@pytest.mark.parametrize("values", BIG_SEARCHES.values(), ids=BIG_SEARCHES.keys())
def test_thread_count_changes_no_search(big, values, monkeypatch):
    rows, database = big
    s = reference.Settings(*values)
    search = {**s.options(), "symbols": "as-is"}
    results = {}
    for exact in (False, True):
        runs = [
            [mined_fields(p) for p in mine(database, **search, exact=exact, threads=threads)]
            # Far more threads than cores are capped, not started.
            for threads in (1, 2, 3, 8, MAX_THREADS)
        ]
        monkeypatch.setenv("QUARN_THREADS", "3")
        runs.append([mined_fields(p) for p in native_mine(rows, **s.options(), exact=exact)])
        monkeypatch.delenv("QUARN_THREADS")
        runs.append([mined_fields(p) for p in mine(database, **search, exact=exact)])
        assert all(run == runs[0] for run in runs)
        results[exact] = runs[0]

    heuristic, exact_top = results[False], results[True]
    assert heuristic == [mined_fields(p) for p in module_miner(s.options()).mine(rows)]
    assert exact_top == [mined_fields(f) for f in reference.top_k(rows, s)]
    # The heuristic's patterns lie in the exact search's space: the exact top
    # k outranks them place by place, and any pattern both find is the same.
    assert len(exact_top) == s.k
    exact_supports = sorted((f.support for f in exact_top), reverse=True)
    heuristic_supports = sorted((f.support for f in heuristic), reverse=True)
    assert all(a >= b for a, b in zip(exact_supports, heuristic_supports, strict=False))
    by_symbols = {f.symbols: f for f in exact_top}
    assert all(by_symbols[f.symbols] == f for f in heuristic if f.symbols in by_symbols)


@pytest.mark.parametrize("exact", [False, True])
def test_progress_tells_patterns_taken_and_the_weakest_kept(big, exact):
    progress = Progress()
    assert (progress.patterns_taken, progress.weakest_kept) == (0, -1)
    search = reference.Settings(*BIG_SEARCHES["support order"]).options()
    found = mine(big[1], **search, exact=exact, threads=3, progress=progress, symbols="as-is")
    assert len(found) == search["k"]
    assert progress.weakest_kept == min(p.support for p in found)
    # The best-first search keeps only patterns it has taken.
    assert progress.patterns_taken >= (1 if exact else len(found))


@pytest.mark.parametrize(
    ("pattern", "duration", "tolerance"),
    [("abcd", 1.5, 0.5), ("fcae", 2.0, 3.0), ("a\x80", 3.0, 40.0)],
)
def test_thread_count_changes_no_location(big, pattern, duration, tolerance):
    rows, database = big
    probe = Pattern(list(pattern), {}, set(), 0)
    miner = PatternMiner(6, 1, 4, duration, 5, False)
    expected = (miner.project(rows, probe), miner.project_soft(rows, probe, tolerance))
    assert expected[0]
    assert expected[1]
    for threads in (1, 2, 3, 8):
        found = (
            project(database, pattern, duration=duration, threads=threads),
            project_soft(database, probe, tolerance=tolerance, threads=threads),
        )
        assert found == expected
        # The engine's dicts list the sequences in order, on any team.
        for dict_found in found:
            assert list(dict_found) == sorted(dict_found)


def comparable(result):
    return [mined_fields(p) for p in result] if isinstance(result, list) else result


def test_concurrent_callers_get_the_serial_results(big):
    _, database = big
    search = {"alpha": 6, "min_size": 2, "max_size": 4, "duration": 1.5, "symbols": "as-is"}
    patterns = mine(database, **search, k=6)
    before = [mined_fields(p) for p in patterns]
    calls = [
        partial(mine, database, **search, k=30, exact=exact, threads=threads)
        for exact in (False, True)
        for threads in (1, 4)
    ]
    calls += [partial(project, database, p, duration=1.5, threads=2) for p in patterns]
    calls += [partial(project_soft, database, p, tolerance=1.0, threads=1) for p in patterns]
    serial = [comparable(call()) for call in calls]

    order = list(range(len(calls))) * 3
    random.Random(2).shuffle(order)
    with ThreadPoolExecutor(max_workers=8) as pool:
        futures = [(i, pool.submit(calls[i])) for i in order]
        for i, future in futures:
            assert comparable(future.result()) == serial[i]
    assert [mined_fields(p) for p in patterns] == before


class Index:
    """An integer the module takes through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


ROWS = [list("abab"), list("baba"), list("abba")]
GOOD = {"alpha": 2, "min_size": 1, "max_size": 2, "duration": 2.0, "k": 5}


def test_settings_take_what_the_module_takes():
    expected = [mined_fields(p) for p in PatternMiner(Index(2), 1, 2, 2, Index(5), True).mine(ROWS)]
    found = mine(
        ROWS, alpha=Index(2), min_size=1, max_size=2, duration=2, k=Index(5), sort_alpha=True
    )
    assert [mined_fields(p) for p in found] == expected
    assert project(ROWS, "ab", duration=2) == project(ROWS, "ab", duration=2.0)
    assert project_soft(ROWS, "ab", tolerance=1) == project_soft(ROWS, "ab", tolerance=1.0)
    # The int32 bounds themselves are settings like any other, natively.
    bounds = {**GOOD, "k": reference.INT32_MAX, "max_size": reference.INT32_MIN}
    assert [mined_fields(p) for p in native_mine(ROWS, **bounds, exact=False)] == [
        mined_fields(p) for p in module_miner(bounds).mine(ROWS)
    ]


@pytest.mark.parametrize(
    ("function", "args", "kwargs", "error"),
    [
        (mine, (ROWS,), {**GOOD, "threads": 0}, ValueError),
        (mine, (ROWS,), {**GOOD, "threads": -1}, ValueError),
        (project, (ROWS, "ab"), {"duration": 1.5, "threads": 0}, ValueError),
        (project_soft, (ROWS, "ab"), {"tolerance": 1.0, "threads": 0}, ValueError),
        (mine, (ROWS,), {**GOOD, "threads": 2.5}, TypeError),
        (mine, (ROWS,), {**GOOD, "threads": "2"}, TypeError),
        # Settings out of the module's types or int32 ranges.
        (mine, (ROWS,), {**GOOD, "alpha": 2.5}, TypeError),
        (mine, (ROWS,), {**GOOD, "alpha": "2"}, TypeError),
        (mine, (ROWS,), {**GOOD, "k": 2**31}, TypeError),
        (mine, (ROWS,), {**GOOD, "min_size": -(2**31) - 1}, TypeError),
        (mine, (ROWS,), {**GOOD, "max_size": "5"}, TypeError),
        (mine, (ROWS,), {**GOOD, "duration": "2.0"}, TypeError),
        (project, (ROWS, "ab"), {"duration": None}, TypeError),
        (project_soft, (ROWS, "ab"), {"tolerance": "1"}, TypeError),
        # Settings are keyword-only; a locate's setting is required.
        (mine, (ROWS, 2, 1, 2, 2.0, 5), {}, TypeError),
        (project, (ROWS, "ab", 1.5), {}, TypeError),
        (project_soft, (ROWS, "ab"), {}, TypeError),
        # Patterns are a Pattern or a str.
        (project, (ROWS, 5), {"duration": 1.5}, TypeError),
        (project, (ROWS, None), {"duration": 1.5}, TypeError),
        (project_soft, (ROWS, 2.5), {"tolerance": 1.0}, TypeError),
        # Databases that do not convert.
        (mine, (5,), GOOD, TypeError),
        (project, ([["a", 1]], "ab"), {"duration": 1.5}, TypeError),
        (project_soft, ([["a", "bc"]], "ab"), {"tolerance": 1.0}, ValueError),
    ],
)
def test_refused_arguments(function, args, kwargs, error):
    with pytest.raises(error):
        function(*args, **kwargs)


@pytest.mark.parametrize(
    ("function", "args", "kwargs", "error", "message"),
    [
        (mine, (ROWS,), {**GOOD, "threads": 10**6}, ValueError, "threads must be from 1 to 1024"),
        (
            project,
            (ROWS, "ab"),
            {"duration": 1.0, "threads": 2.5},
            TypeError,
            "threads must be a whole",
        ),
        (mine, (ROWS,), {**GOOD, "exact": "no"}, TypeError, "exact must be True or False, not str"),
        (mine, (ROWS,), {**GOOD, "progress": 1}, TypeError, "progress must be a Progress or None"),
        (mine, (ROWS,), {**GOOD, "k": Decimal("2.9")}, TypeError, "k must be a whole number"),
        (mine, (ROWS,), {**GOOD, "symbols": "auto"}, ValueError, "symbols must be one of"),
        *[
            (project, (ROWS, "ab"), {"duration": value}, ValueError, f"not {value!r}")
            for value in (-5.0, float("nan"), float("inf"))
        ],
        (project_soft, (ROWS, "ab"), {"tolerance": -1.0}, ValueError, "tolerance must be a finite"),
        # A database is rows: a str is one row, None none.
        *[
            (function, (database, *pattern), kwargs, TypeError, message)
            for function, pattern, kwargs in (
                (mine, (), GOOD),
                (project, ("ab",), {"duration": 1.5}),
                (project_soft, ("ab",), {"tolerance": 1.0}),
            )
            for database, message in (
                (
                    "abcab",
                    "^database must be a Database, a DistributedDatabase or rows of symbols, not "
                    "str: a str is one row, and a database is rows of them$",
                ),
                (
                    None,
                    "^database must be a Database, a DistributedDatabase or rows of symbols, not "
                    "NoneType$",
                ),
            )
        ],
    ],
    ids=repr,
)
def test_refused_arguments_are_named(function, args, kwargs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(")):
        function(*args, **kwargs)


def test_a_duration_or_tolerance_of_0_is_taken():
    probe = Pattern(["a", "b"], {}, set(), 0)
    assert project(ROWS, "ab", duration=0) == PatternMiner(2, 1, 2, 0, 5, False).project(
        ROWS, probe
    )
    assert project_soft(ROWS, "ab", tolerance=0) == {}
    at_0 = {**GOOD, "duration": 0}
    assert [mined_fields(p) for p in mine(ROWS, **at_0, exact=False)] == [
        mined_fields(p) for p in module_miner(at_0).mine(ROWS)
    ]


@pytest.mark.parametrize(
    ("rows", "below"),
    [(["ACGT", "CGTA"], "ACGT"), (["abC", "b1a"], "1C"), (["`ab"], "`")],
)
def test_symbols_below_the_alphabet_are_refused_unless_taken_as_they_are(rows, below):
    with pytest.raises(ValueError, match=f"the symbols {below} of the database stand below 'a'"):
        mine(rows, **GOOD)
    as_they_are = mine(rows, **GOOD, symbols="as-is", exact=False)
    assert [mined_fields(p) for p in as_they_are] == [
        mined_fields(p) for p in module_miner(GOOD).mine([list(row) for row in rows])
    ]


def test_large_thread_counts_keep_no_more_threads_than_the_cores():
    def threads_now():
        return len(os.listdir("/proc/self/task"))

    before = threads_now()
    for threads in (MAX_THREADS, MAX_THREADS - 1, MAX_THREADS - 2, MAX_THREADS - 3):
        assert [mined_fields(p) for p in mine(ROWS, **GOOD, threads=threads)] == [
            mined_fields(p) for p in mine(ROWS, **GOOD, threads=1)
        ]
    assert threads_now() - before <= len(os.sched_getaffinity(0))
