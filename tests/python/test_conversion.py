"""The direct reading of common database shapes agrees with the general one.

Lists and tuples of lists or tuples of one-character str are read directly;
every other shape takes the general path. Both must accept the same values,
give the same symbols, and fail with the same error and message.
"""

import pytest

from _quarn_miner import Pattern, PatternMiner

MINER = PatternMiner(4, 1, 3, 2.0, 50, True)


class Rows(list):  # a list subclass: never read directly
    pass


class Text(str):
    pass


def general_shape(database):
    return Rows(Rows(row) for row in database)


def symbols_seen(database):
    """Every symbol of every sequence, as the module stores it: a whole-window
    soft match of each sequence's own length finds it exactly."""
    mined = MINER.mine(database)
    return [(p.pattern, p.support, sorted(p.projection.items())) for p in mined]


def soft_probe(database, length):
    probe = Pattern(["\x00"] * length, {}, set(), 0)
    return MINER.project_soft(database, probe, float("inf"))


@pytest.mark.parametrize(
    "database",
    [
        [],
        [[]],
        [["a", "b", "c"], ["c", "a"]],
        (("a", "b"), ["b", "a"]),
        [("a",), ()],
        [["\x00", "\x7f", "\x80", "é", "\xff", "a"]],
        [["b", "a", "b"]] * 3,
    ],
)
def test_common_shapes_read_like_the_general_path(database):
    general = general_shape(database)
    assert symbols_seen(database) == symbols_seen(general)
    assert soft_probe(database, 1) == soft_probe(general, 1)
    for row in database:
        if row:
            exact = Pattern(list(row), {}, set(), 0)
            assert MINER.project([row], exact) == MINER.project(general_shape([row]), exact)


@pytest.mark.parametrize(
    "database",
    [
        [[Text("a"), "b"]],  # str subclass item
        [[b"a", "b"]],  # bytes item
        [["a", bytearray(b"b")]],
        Rows([["a", "b"]]),  # list subclass outer
        [Rows(["a", "b"])],  # list subclass row
        [("a", "b")],  # tuple row
        (row for row in [["a", "b"]]),  # generator outer
        [(c for c in "ab")],  # generator row
        [{"a": 0, "b": 1}.keys()],
    ],
)
def test_other_accepted_shapes_give_the_same_symbols(database):
    assert symbols_seen(database) == symbols_seen([["a", "b"]])


@pytest.mark.parametrize(
    ("row", "error", "message"),
    [
        (["a", "bc"], ValueError, "Expected a character, but multi-character string found"),
        (["a", ""], ValueError, "Cannot convert empty string to a character"),
        (["a", None], ValueError, "Cannot convert None to a character"),
        (["a", "€"], ValueError, "Character code point not in range(0x100)"),
        (["a", 1], TypeError, None),
        (["a", 1.5], TypeError, None),
        ("ab", TypeError, None),
        (b"ab", TypeError, None),
        (5, TypeError, None),
        (None, TypeError, None),
    ],
)
def test_refusals_match_the_general_path(row, error, message):
    raised = []
    for database in ([row], Rows([row])):
        with pytest.raises(error) as caught:
            MINER.mine(database)
        raised.append(str(caught.value))
    if message is not None:
        assert raised == [message, message]
    else:
        assert "incompatible function arguments" in raised[0]
