"""The engine's results as columns: Occurrences reads as the module's dict,
shares its columns with numpy, and cannot be changed."""

import collections.abc
import gc
from array import array

import numpy
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _quarn_miner import Pattern, PatternMiner
from helpers import module_miner, native_settings
from quarn_miner import _engine
from quarn_miner._engine import Occurrences
from strategies import LOCATE_VALUES, SYMBOLS, databases, mining_settings

SAME = {3: (1, 4), 7: (0, 2), 20: (5, 9)}


def same_mapping(found: object, expected: dict[int, tuple[int, int]]) -> None:
    """Equal both ways, as a dict, and in ascending sequence order."""
    assert type(found) is Occurrences
    assert found == expected
    assert expected == found
    assert not found != expected  # noqa: SIM202
    assert dict(found) == expected
    assert list(found) == sorted(expected)
    assert list(found.items()) == sorted(expected.items())


@settings(max_examples=300, deadline=None)
@given(databases(), st.lists(SYMBOLS, max_size=4), LOCATE_VALUES, LOCATE_VALUES)
def test_locating_gives_the_modules_dicts(rows, symbols, duration, tolerance):
    probe = Pattern(symbols, {}, set(), 0)
    miner = PatternMiner(3, 1, 4, duration, 5, False)
    database = _engine.Database(["".join(row) for row in rows])
    text = "".join(symbols).encode("latin-1")
    same_mapping(
        _engine.project(database, text, duration=duration, threads=2), miner.project(rows, probe)
    )
    same_mapping(
        _engine.project_soft(database, text, tolerance=tolerance, threads=2),
        miner.project_soft(rows, probe, tolerance),
    )


@settings(max_examples=200, deadline=None)
@given(databases(), mining_settings())
def test_mined_projections_are_the_modules_dicts(rows, s):
    database = _engine.Database(["".join(row) for row in rows])
    expected = module_miner(s.options()).mine(rows)
    found = _engine.mine(database, native_settings(s.options()), exact=False, threads=2)
    assert [(symbols, support) for symbols, support, _, _ in found] == [
        ("".join(p.pattern), p.support) for p in expected
    ]
    for (_, _, projection, _), pattern in zip(found, expected, strict=True):
        same_mapping(projection, pattern.projection)


def outcome(mapping, operation):
    """What an operation gives on a mapping, or the type of what it raised."""
    try:
        return operation(mapping)
    except Exception as error:
        return type(error)


# Each reads a mapping of SAME; an Occurrences must give what the dict gives.
OPERATIONS = {
    "len": len,
    "bool": bool,
    "present key": lambda m: m[7],
    "absent key": lambda m: m[8],
    "negative key": lambda m: m[-3],
    "key past int32": lambda m: m[2**40],
    "True as 1": lambda m: 1 in m,
    "float of an int": lambda m: m[7.0],
    "fractional float": lambda m: m[7.5],
    "str key": lambda m: m["7"],
    "numpy int32 key": lambda m: m[numpy.int32(7)],
    "numpy int64 key, absent": lambda m: m[numpy.int64(8)],
    "numpy uint64 past int32": lambda m: m[numpy.uint64(2**40)],
    "in, numpy int": lambda m: numpy.int16(20) in m,
    "get, numpy int": lambda m: m.get(numpy.int64(3)),
    "in, present": lambda m: 20 in m,
    "in, absent": lambda m: 21 in m,
    "in, str": lambda m: "x" in m,
    "get, present": lambda m: m.get(3),
    "get, absent": lambda m: m.get(4),
    "get, default": lambda m: m.get(4, "none"),
    "keys": lambda m: list(m.keys()),
    "values": lambda m: list(m.values()),
    "items": lambda m: list(m.items()),
    "iteration": list,
    "keys as a set": lambda m: m.keys() & {3, 4, 20},
    "item in items": lambda m: (7, (0, 2)) in m.items(),
    "equal to a dict": lambda m: m == dict(SAME),
    "unequal to another": lambda m: m == {3: (1, 4)},
    "equal to a list": lambda m: m == list(SAME),
    "hash": hash,
}


@pytest.mark.parametrize("operation", OPERATIONS.values(), ids=OPERATIONS.keys())
def test_occurrences_behave_as_the_dict(operation):
    made = Occurrences(SAME)
    assert outcome(made, operation) == outcome(dict(SAME), operation)
    assert isinstance(made, collections.abc.Mapping)


def test_occurrences_are_made_from_a_mapping_and_compare_by_content():
    made = Occurrences({20: (5, 9), 3: (1, 4), 7: (0, 2)})
    assert list(made) == [3, 7, 20]
    assert made == Occurrences(SAME)
    assert made != Occurrences({3: (1, 4)})
    assert Occurrences({}) == {}
    for wrong in ({"a": (1, 2)}, {1: (1,)}, {2**31: (0, 1)}, [1, 2]):
        with pytest.raises(TypeError):
            Occurrences(wrong)


def test_columns_are_shared_with_numpy_without_a_copy():
    made = Occurrences(SAME)
    sequences, starts, ends = (
        numpy.asarray(view) for view in (made.sequences, made.starts, made.ends)
    )
    assert sequences.dtype == starts.dtype == ends.dtype == numpy.int32
    assert (sequences.tolist(), starts.tolist(), ends.tolist()) == (
        [3, 7, 20],
        [1, 0, 5],
        [4, 2, 9],
    )
    # Every view reads the same memory: the columns of one row stand side
    # by side, and a second view of a column starts where the first did.
    address = sequences.__array_interface__["data"][0]
    assert numpy.asarray(made.sequences).__array_interface__["data"][0] == address
    assert starts.__array_interface__["data"][0] == address + 4
    assert ends.__array_interface__["data"][0] == address + 8


def test_columns_cannot_be_written_and_the_result_cannot_be_changed():
    made = Occurrences(SAME)
    column = numpy.asarray(made.starts)
    assert not column.flags.writeable
    with pytest.raises(ValueError, match="read-only"):
        column[0] = 9
    view = made.sequences
    assert view.readonly
    with pytest.raises(TypeError):
        view[0] = 9
    with pytest.raises(AttributeError):
        made.sequences = view  # type: ignore[misc]
    with pytest.raises(AttributeError):
        made.extra = 1  # type: ignore[attr-defined]
    with pytest.raises(TypeError):
        made[3] = (0, 1)  # type: ignore[index]
    with pytest.raises(TypeError):
        del made[3]  # type: ignore[attr-defined]
    assert made == SAME


def test_a_column_keeps_its_entries_alive():
    view = _engine.project(_engine.Database(["ab", "xab"] * 500), b"ab", duration=2.0, threads=2)
    column = numpy.asarray(view.starts)
    del view
    gc.collect()
    assert column.tolist() == [0, 1] * 500


def test_an_empty_result_has_empty_columns():
    empty = _engine.project(_engine.Database(["xy"]), b"ab", duration=2.0, threads=1)
    assert len(empty) == 0
    assert empty == {}
    assert numpy.asarray(empty.sequences).shape == (0,)
    assert empty.sequences.tolist() == []


def test_a_bare_instance_is_refused():
    bare = Occurrences.__new__(Occurrences)
    for call in (len, list, lambda o: o[1], lambda o: o.sequences, repr):
        with pytest.raises(TypeError):
            call(bare)


def test_repr_tells_the_size_and_first_rows():
    assert (
        repr(Occurrences(SAME))
        == "<Occurrences in 3 sequences: {3: (1, 4), 7: (0, 2), 20: (5, 9)}>"
    )
    many = Occurrences(dict.fromkeys(range(1000), (0, 1)))
    assert repr(many) == (
        "<Occurrences in 1000 sequences: {0: (0, 1), 1: (0, 1), 2: (0, 1), 3: (0, 1), "
        "4: (0, 1), ...}>"
    )
    html = many._repr_html_()
    assert html.startswith("<table><caption>Occurrences in 1000 sequences</caption>")
    assert html.count("<tr><td>") == 11
    assert "<td>&hellip;</td>" in html


def test_to_dataframe_has_a_row_per_sequence():
    frame = Occurrences(SAME).to_dataframe()
    assert list(frame.columns) == ["sequence", "start", "end"]
    assert [str(dtype) for dtype in frame.dtypes] == ["int32"] * 3
    assert [tuple(row) for row in frame.itertuples(index=False)] == [
        (3, 1, 4),
        (7, 0, 2),
        (20, 5, 9),
    ]


@pytest.mark.parametrize(
    ("starts", "ends", "message"),
    [
        (array("d", [0.0]), array("i", [3]), "starts must be a one-dimensional buffer of 32-bit"),
        (array("i", [0]), array("q", [3]), "ends must be a one-dimensional buffer of 32-bit"),
        (array("i", [0, 1]), array("i", [3]), "starts and ends must be of one length, not 2 and 1"),
    ],
)
def test_the_support_rule_takes_int32_columns_of_one_length(starts, ends, message):
    with pytest.raises(ValueError, match=message):
        _engine.counted_towards_support(starts, ends, length=2, duration=2.0)


def test_the_support_rule_reads_an_occurrences_columns_in_place():
    found = Occurrences({0: (0, 4), 1: (0, 5), 2: (0, 3)})
    counted = _engine.counted_towards_support(found.starts, found.ends, length=3, duration=2.0)
    assert list(counted) == [True, False, True]
