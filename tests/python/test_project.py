import math

import pytest

import reference
from _quarn_miner import PatternMiner
from helpers import EXAMPLE_DATABASE, assert_finishes_in_child, example_miner, make_pattern
from invariants import check_occurrences

INT32_MIN, INT32_MAX = reference.INT32_MIN, reference.INT32_MAX


def miner(duration=2.0, alpha=3, min_size=1, max_size=3, k=5, sort_alpha=False):
    return PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha)


def project(symbols, database, duration):
    return miner(duration).project(database, make_pattern(symbols))


def project_soft(symbols, database, tolerance):
    return miner().project_soft(database, make_pattern(symbols), tolerance)


@pytest.mark.parametrize(
    ("symbols", "sequence", "duration", "expected"),
    [
        # Positions before the first match are not gaps.
        ("ab", "xxab", 1.0, (2, 4)),
        # The start is fixed at the first a; a later gap-free a, b is not tried.
        ("ab", "aab", 1.0, None),
        ("ab", "aab", 1.5, (0, 3)),
        ("ab", "axxab", 1.0, None),
        # n = 2, duration 2.0 allows span 4; 1.9 truncates to span 3.
        ("ab", "accb", 2.0, (0, 4)),
        ("ab", "accb", 1.9, None),
        ("aa", "aba", 1.5, (0, 3)),
        ("aa", "aba", 1.0, None),
        # Each later symbol is taken at its first appearance after the previous.
        ("aba", "abba", 1.34, (0, 4)),
        ("aba", "abba", 1.0, None),
        ("ab", "xxaxb", 1.5, (2, 5)),
        # A negative budget still accepts gap-free occurrences.
        ("ab", "xab", 0.5, (1, 3)),
        ("ab", "axb", 0.5, None),
        ("ab", "ab", -3.0, (0, 2)),
        ("ab", "axb", -3.0, None),
        # NaN truncates to 0, so the budget is -n.
        ("ab", "ab", math.nan, (0, 2)),
        ("ab", "axb", math.nan, None),
        # A product past the int32 range saturates: any number of gaps.
        ("ab", "a" + "x" * 60 + "b", 1e12, (0, 62)),
        ("ab", "a" + "x" * 60 + "b", math.inf, (0, 62)),
        ("abc", "ab", 5.0, None),
        ("a", "", 5.0, None),
        ("a", "xyza", 1.0, (3, 4)),
        ("ab", "ba", 5.0, None),
        # Bytes of 0x80 and above match themselves only.
        ("éb", "xéb", 1.0, (1, 3)),
        ("\x80", "\x7f\x00\x80", 1.0, (2, 3)),
    ],
)
def test_gap_bounded_examples(symbols, sequence, duration, expected):
    found = project(symbols, [list(sequence)], duration)
    assert found == ({} if expected is None else {0: expected})


@pytest.mark.parametrize(
    ("symbols", "sequence", "tolerance", "expected"),
    [
        # Codes 97, 98 against 97, 99: sum 1 < 4, ahead of the exact window at 2.
        ("ac", "abac", 1.0, (0, 2)),
        # The first window sums to 1, which is not strictly below 1.
        ("ac", "abz", 0.5, None),
        ("ac", "abz", 0.6, (0, 2)),
        # The threshold grows with the pattern's length: (2 * 0.75)^2 = 2.25 > 2.
        ("aa", "bb", 0.75, (0, 2)),
        ("aa", "bb", 0.7, None),
        ("a", "b", 1.0, None),
        ("a", "b", 1.01, (0, 1)),
        # The last window, ending at the last symbol, is tried.
        ("abc", "abc", 0.1, (0, 3)),
        ("ab", "zzab", 0.5, (2, 4)),
        ("abc", "ab", 100.0, None),
        # Codes are signed: 0x80 is -128, 255 away from 0x7f.
        ("\x80", "\x7f", 2.0, None),
        ("\x80", "\x7f", 255.0, None),
        ("\x80", "\x7f", 255.5, (0, 1)),
        ("\xff", "\x00", 1.01, (0, 1)),
    ],
)
def test_distance_bounded_examples(symbols, sequence, tolerance, expected):
    found = project_soft(symbols, [list(sequence)], tolerance)
    assert found == ({} if expected is None else {0: expected})


@pytest.mark.parametrize(
    ("tolerance", "expected"),
    [
        (0.5, {1: (1, 3)}),
        (-0.5, {1: (1, 3)}),
        # No sum is below a threshold of 0, not even that of an exact window.
        (0.0, {}),
        (-0.0, {}),
        (math.nan, {}),
        # Every long enough sequence takes its first window.
        (math.inf, {0: (0, 2), 1: (0, 2), 3: (0, 2)}),
        (-math.inf, {0: (0, 2), 1: (0, 2), 3: (0, 2)}),
        (1, {1: (1, 3), 3: (0, 2)}),
    ],
)
def test_distance_bounded_tolerance(tolerance, expected):
    database = [["z", "z"], ["z", "a", "b"], ["a"], ["a", "c", "b"]]
    assert project_soft("ab", database, tolerance) == expected


def test_keys_are_the_indices_of_the_sequences_found():
    database = [["a", "b"], ["b"], [], ("x", "a", "b"), ["b", "a"]]
    assert project("ab", database, 1.0) == {0: (0, 2), 3: (1, 3)}
    assert project_soft("ab", database, 0.5) == {0: (0, 2), 3: (1, 3)}


@pytest.mark.parametrize("database", [[], [[]], [[], []]])
def test_empty_database_or_sequences_give_no_entries(database):
    assert project("a", database, 9.0) == {}
    assert project_soft("a", database, 9.0) == {}


@pytest.mark.parametrize("tolerance", [1.0, math.inf, math.nan])
def test_empty_pattern_gives_no_entries(tolerance):
    database = [["a"], [], ["b", "a"]]
    assert miner(2.0).project(database, make_pattern("")) == {}
    assert miner(2.0).project_soft(database, make_pattern(""), tolerance) == {}


def test_other_fields_and_settings_do_not_matter():
    database = [list("abxab"), list("axxb"), list("ba"), list("bbab")]
    expected_gap = {0: (0, 2), 1: (0, 4), 3: (2, 4)}
    expected_soft = {0: (0, 2), 2: (0, 2), 3: (0, 2)}
    patterns = [
        make_pattern("ab"),
        make_pattern("ab", {0: (5, 9), 7: (-1, -3)}, "xyz", -4),
        make_pattern("ab", {3: (0, 1)}, "a", 2**31 - 1),
    ]
    patterns[1].coef = math.nan
    miners = [
        PatternMiner(2, 1, 2, 2.0, 1, False),
        PatternMiner(0, 0, 0, 2.0, 0, True),
        PatternMiner(-5, -1, -1, 2.0, -3, True),
        PatternMiner(31, 9, 100, 2.0, 2**31 - 1, False),
    ]
    for m in miners:
        for p in patterns:
            assert m.project(database, p) == expected_gap
            assert m.project_soft(database, p, 1.0) == expected_soft


def test_projecting_leaves_miner_and_pattern_unchanged():
    m = example_miner()
    before = [(p.pattern, p.projection, p.support) for p in m.mine(EXAMPLE_DATABASE)]
    p = make_pattern("ab", {9: (1, 2)}, "q", 6)
    p.coef = 1.5
    m.project(EXAMPLE_DATABASE, p)
    m.project_soft(EXAMPLE_DATABASE, p, 3.0)
    assert [(q.pattern, q.projection, q.support) for q in m.mine(EXAMPLE_DATABASE)] == before
    assert (p.pattern, p.projection, p.candidates, p.support, p.coef) == (
        ["a", "b"],
        {9: (1, 2)},
        {"q"},
        6,
        1.5,
    )


def test_results_are_plain_dicts_of_int_tuples():
    found = project("ab", [list("xab")], 1.0)
    assert type(found) is dict
    [(key, value)] = found.items()
    assert type(key) is int
    assert type(value) is tuple
    assert all(type(v) is int for v in value)


A = make_pattern("a")


@pytest.mark.parametrize(
    ("method", "args", "kwargs"),
    [
        ("project", (), {"database": [["a"]], "pattern": A}),
        ("project", ([["a"]],), {"pattern": A}),
        ("project", ([["a"]], A), {"extra": 1}),
        ("project_soft", ([["a"]], A), {"tolerance": 1.0}),
        ("project_soft", (), {"database": [["a"]], "pattern": A, "tolerance": 1.0}),
        ("project_soft", ([["a"]], A, 1.0), {"extra": 1}),
    ],
)
def test_keyword_arguments_are_refused(method, args, kwargs):
    with pytest.raises(TypeError):
        getattr(miner(), method)(*args, **kwargs)


@pytest.mark.parametrize(
    ("method", "args"),
    [
        ("project", ([["a"]], None)),
        ("project_soft", ([["a"]], None, 1.0)),
        ("project", ([["a"]], ["a"])),
        ("project_soft", ([["a"]], ["a"], 1.0)),
        ("project", ([["a"]],)),
        ("project_soft", ([["a"]], A)),
        ("project", ([["a"]], A, 1.0)),
        ("project_soft", ([["a"]], A, "1.0")),
        ("project_soft", ([["a"]], A, None)),
    ],
)
def test_bad_pattern_tolerance_or_count_is_refused(method, args):
    with pytest.raises(TypeError):
        getattr(miner(), method)(*args)


@pytest.mark.parametrize(
    "database",
    [
        ["ab"],
        # A str is not a sequence of symbols, even with one character.
        ["a", "b"],
        "ab",
        iter([["a", "b"]]),
        [iter(["a", "b"])],
        [["a", 1]],
        None,
        [b"ab"],
    ],
)
def test_bad_database_shapes_are_refused(database):
    p = make_pattern("ab")
    with pytest.raises(TypeError):
        miner().project(database, p)
    with pytest.raises(TypeError):
        miner().project_soft(database, p, 1.0)


@pytest.mark.parametrize(
    "make",
    [
        lambda: [["x", "a", "b"], ("a", "b")],
        lambda: (("x", "a", "b"), ["a", "b"]),
        lambda: (list(s) for s in ["xab", "ab"]),
        lambda: [(c for c in "xab"), tuple("ab")],
        lambda: [[b"x", bytearray(b"a"), "b"], [b"a", "b"]],
        lambda: map(list, ["xab", "ab"]),
    ],
)
def test_accepted_database_shapes(make):
    expected = {0: (1, 3), 1: (0, 2)}
    assert miner(1.0).project(make(), make_pattern("ab")) == expected
    assert miner().project_soft(make(), make_pattern("ab"), 0.5) == expected


@pytest.mark.parametrize(("item", "message"), reference.SYMBOL_ERRORS)
def test_symbol_errors_in_the_database(item, message):
    database = [["a", "b"], ["a", item]]
    with pytest.raises(ValueError) as error:
        miner().project(database, make_pattern("ab"))
    assert str(error.value) == message
    with pytest.raises(ValueError) as error:
        miner().project_soft(database, make_pattern("ab"), 1.0)
    assert str(error.value) == message


# Extreme settings: each projection runs in a child first, so that one that
# would never end fails at the timeout.

PROJECTED = [list("xaxxbyb"), list("ab"), list("ba"), list("aab"), list("bbb"), [], list("a")]


@pytest.mark.parametrize(
    "duration",
    [
        # The gap budget saturates: any number of gaps.
        1e300,
        2.0**40,
        # The product saturates at the int32 minimum: the budget is negative
        # (it must not wrap), so only gap-free occurrences count.
        -math.inf,
        -1e300,
    ],
)
@pytest.mark.parametrize("symbols", [["a", "b"], ["a"], ["b", "b", "b"], ["a", "x", "b"]])
def test_project_with_extreme_durations(duration, symbols):
    settings_ = (INT32_MAX, INT32_MIN, INT32_MAX, duration, INT32_MIN, True)
    assert_finishes_in_child(settings_, ["project"], PROJECTED, symbols)
    result = PatternMiner(*settings_).project(PROJECTED, make_pattern(symbols))
    check_occurrences(PROJECTED, symbols, result)
    assert result == reference.project(PROJECTED, symbols, duration)


@pytest.mark.parametrize(
    ("tolerance", "first_window"),
    [
        # (n * tolerance) squared is inf, or far above any sum of squared code
        # differences: every long enough sequence passes at its first window,
        # whatever the sign.
        (1e300, True),
        (-1e200, True),
        (1e10, True),
        # A square that underflows to 0 admits no sum, not even an exact match.
        (1e-300, False),
    ],
)
@pytest.mark.parametrize("symbols", [["a", "b"], ["é"], list("abcabc")])
def test_project_soft_with_extreme_tolerances(tolerance, first_window, symbols):
    settings_ = (INT32_MAX, INT32_MIN, INT32_MAX, math.nan, INT32_MAX, True)
    database = [*PROJECTED, list("abcabc"), ["é"], list("\x80\x7f")]
    assert_finishes_in_child(settings_, ["project_soft"], database, symbols, tolerance)
    result = PatternMiner(*settings_).project_soft(database, make_pattern(symbols), tolerance)
    check_occurrences(database, symbols, result, contiguous=True)
    expected = {i: (0, len(symbols)) for i, row in enumerate(database) if len(row) >= len(symbols)}
    assert result == (expected if first_window else {})
