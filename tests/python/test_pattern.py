import collections.abc
import types

import pytest

from _quarn_miner import Pattern
from helpers import make_pattern
from reference import SYMBOL_ERRORS


def test_constructor_by_position_and_keyword():
    by_position = Pattern(["a", "b"], {0: (0, 2)}, {"c"}, 7)
    by_keyword = Pattern(support=7, candidates={"c"}, projection={0: (0, 2)}, pattern=["a", "b"])
    for p in (by_position, by_keyword):
        assert p.pattern == ["a", "b"]
        assert p.projection == {0: (0, 2)}
        assert p.candidates == {"c"}
        assert p.support == 7
        assert p.coef == 0.0


@pytest.mark.parametrize("missing", ["pattern", "projection", "candidates", "support"])
def test_every_constructor_argument_is_required(missing):
    arguments = {"pattern": [], "projection": {}, "candidates": set(), "support": 0}
    del arguments[missing]
    with pytest.raises(TypeError):
        Pattern(**arguments)


def test_coef_is_not_a_constructor_argument():
    with pytest.raises(TypeError):
        Pattern([], {}, set(), 0, 1.0)
    with pytest.raises(TypeError):
        Pattern([], {}, set(), 0, coef=1.0)


class SymbolSet(collections.abc.Set):
    def __init__(self, items):
        self.items = list(items)

    def __contains__(self, item):
        return item in self.items

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)


@pytest.mark.parametrize(
    ("given", "symbols"),
    [
        (["a", "b"], ["a", "b"]),
        (("a", "b"), ["a", "b"]),
        ((c for c in "ab"), ["a", "b"]),
        (map(str, "ab"), ["a", "b"]),
        ({"a": 1}.keys(), ["a"]),
        ({"a"}, ["a"]),
        (frozenset("a"), ["a"]),
        ([b"a", bytearray(b"b")], ["a", "b"]),
        (["é", "\x80", "\xff", "\x00"], ["é", "\x80", "\xff", "\x00"]),
        ([], []),
    ],
)
def test_sequence_conversion_accepts(given, symbols):
    assert make_pattern(given).pattern == symbols


@pytest.mark.parametrize(
    "given", ["ab", "a", b"ab", bytearray(b"ab"), iter(["a"]), [1], ["a", 2.0], None, 5]
)
def test_sequence_conversion_refuses_with_type_error(given):
    with pytest.raises(TypeError):
        Pattern(given, {}, set(), 0)


@pytest.mark.parametrize(
    ("item", "message"),
    [*SYMBOL_ERRORS, (b"ab", "Expected a character, but multi-character string found")],
)
def test_symbol_conversion_errors(item, message):
    with pytest.raises(ValueError, match=f"^{message.replace('(', '[(]').replace(')', '[)]')}$"):
        Pattern(["a", item], {}, set(), 0)
    with pytest.raises(ValueError):
        Pattern([], {}, {item}, 0)


@pytest.mark.parametrize(
    "given",
    [
        {"a", "b"},
        frozenset("ab"),
        {"a": 0, "b": 1}.keys(),
        SymbolSet("ab"),
        {"a", b"a", "b"},
    ],
)
def test_candidate_set_accepts_sets(given):
    assert make_pattern(candidates=()).candidates == set()
    assert Pattern([], {}, given, 0).candidates == {"a", "b"}


@pytest.mark.parametrize("given", [["a"], ("a",), "a", {"a": 1}, None])
def test_candidate_set_refuses_non_sets(given):
    with pytest.raises(TypeError):
        Pattern([], {}, given, 0)


@pytest.mark.parametrize(
    "given",
    [
        {0: (1, 2), -3: [4, 5]},
        types.MappingProxyType({0: (1, 2), -3: (4, 5)}),
    ],
)
def test_projection_accepts_mappings_with_pairs(given):
    projection = Pattern([], given, set(), 0).projection
    assert projection == {0: (1, 2), -3: (4, 5)}
    assert all(type(v) is tuple for v in projection.values())


@pytest.mark.parametrize(
    "given",
    [
        {0: (1, 2, 3)},
        {0: (1,)},
        {0: 1},
        {0: (1.0, 2)},
        {"0": (1, 2)},
        {2**31: (1, 2)},
        {0: (2**31, 2)},
        [(0, (1, 2))],
    ],
)
def test_projection_refuses_bad_shapes(given):
    with pytest.raises(TypeError):
        Pattern([], given, set(), 0)


@pytest.mark.parametrize(
    ("given", "stored"),
    [(-1, -1), (2**31 - 1, 2**31 - 1), (-(2**31), -(2**31)), (True, 1)],
)
def test_support_accepts_int32(given, stored):
    assert Pattern([], {}, set(), given).support == stored


@pytest.mark.parametrize("given", [2**31, -(2**31) - 1, 1.0, "1", None])
def test_support_refuses_non_int32(given):
    with pytest.raises(TypeError):
        Pattern([], {}, set(), given)


def test_support_accepts_objects_with_index():
    class Seven:
        def __index__(self):
            return 7

    assert Pattern([], {}, set(), Seven()).support == 7


def test_container_properties_are_copies():
    p = make_pattern("ab", {0: (0, 2)}, "c", 1)
    p.pattern.append("z")
    p.projection[5] = (0, 1)
    p.candidates.add("z")
    assert p.pattern == ["a", "b"]
    assert p.projection == {0: (0, 2)}
    assert p.candidates == {"c"}
    assert p.pattern is not p.pattern


def test_assigning_properties_replaces_fields():
    p = make_pattern("ab", {0: (0, 2)}, "c", 1)
    p.pattern = ("x",)
    p.projection = {1: [2, 3]}
    p.candidates = frozenset("yz")
    p.support = -5
    p.coef = 2
    assert (p.pattern, p.projection, p.candidates, p.support) == (
        ["x"],
        {1: (2, 3)},
        {"y", "z"},
        -5,
    )
    assert p.coef == 2.0
    assert type(p.coef) is float


@pytest.mark.parametrize(
    ("name", "bad", "error"),
    [
        ("pattern", "ab", TypeError),
        ("pattern", ["a", "bc"], ValueError),
        ("projection", {0: (1, 2, 3)}, TypeError),
        ("candidates", ["a"], TypeError),
        ("support", 2**31, TypeError),
        ("coef", "x", TypeError),
    ],
)
def test_failed_assignment_leaves_the_field(name, bad, error):
    p = make_pattern("ab", {0: (0, 2)}, "c", 1)
    before = getattr(p, name)
    with pytest.raises(error):
        setattr(p, name, bad)
    assert getattr(p, name) == before


@pytest.mark.parametrize(
    ("symbols", "text"),
    [
        ("aba", "Pattern('aba')"),
        ("", "Pattern('')"),
        ("'", "Pattern(''')"),
        ("a\\b", "Pattern('a\\b')"),
        ("é", "Pattern('é')"),
        ("\x80\xff", "Pattern('\x80\xff')"),
    ],
)
def test_repr_shows_each_symbol_as_its_own_character(symbols, text):
    assert repr(make_pattern(symbols)) == text


def test_repr_of_mined_pattern_with_high_byte_never_raises():
    p = make_pattern([b"\xe9", b"\xc3"])
    assert repr(p) == "Pattern('éÃ')"
    assert p.pattern == ["é", "Ã"]


def test_identity_comparison_and_hashing_and_no_extra_attributes():
    a, b = make_pattern("a", support=1), make_pattern("a", support=1)
    assert a != b
    assert a == a
    assert hash(a) != hash(b)
    assert {a: 1}[a] == 1
    with pytest.raises(TypeError):
        a < b  # noqa: B015
    with pytest.raises(AttributeError):
        a.extra = 1


def test_exposes_only_its_own_members():
    own = {name for name in vars(Pattern) if not name.startswith("_")}
    assert own == {"pattern", "projection", "candidates", "support", "coef"}
    assert "__repr__" in vars(Pattern)
    assert Pattern.__module__ == "_quarn_miner"
