"""MineSettings: the one place where the six settings are checked and have
their defaults, and the two ways a search takes them."""

import math
from collections.abc import Callable
from decimal import Decimal
from pathlib import Path
from typing import Any

import pytest

from helpers import run
from quarn_miner import MineSettings, find_motifs, mine, project, project_soft


class Index:
    """An integer taken through __index__."""

    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


ROWS = ["abab", "baba", "abba"]


def test_defaults_and_the_values_taken_as_the_module_takes_them() -> None:
    assert MineSettings() == MineSettings(
        alpha=None, min_size=3, max_size=5, duration=2.0, k=10, sort_alpha=False
    )
    taken = MineSettings(
        alpha=Index(2),  # type: ignore[arg-type]
        min_size=True,
        max_size=2**31 - 1,
        duration=Index(3),  # type: ignore[arg-type]
        k=2**31 - 1,
    )
    assert (taken.alpha, taken.min_size, taken.max_size, taken.duration, taken.k) == (
        2,
        1,
        2**31 - 1,
        3.0,
        2**31 - 1,
    )
    assert [type(value) for value in (taken.alpha, taken.min_size, taken.duration)] == [
        int,
        int,
        float,
    ]

    def flag(value: object) -> bool:
        return MineSettings(alpha=1, sort_alpha=value).sort_alpha  # type: ignore[arg-type]

    assert [flag(value) for value in (None, 0, 2.5)] == [False, False, True]
    with pytest.raises(AttributeError):
        taken.k = 3  # type: ignore[misc]


@pytest.mark.parametrize(
    "fields",
    [
        {"alpha": 2.5},
        {"alpha": "2"},
        {"k": 2**31},
        {"min_size": -(2**31) - 1},
        {"max_size": None},
        {"duration": "2.0"},
        {"duration": None},
        {"duration": 10**400},
        {"sort_alpha": "yes"},
        {"sort_alpha": [True]},
    ],
    ids=repr,
)
def test_values_the_module_refuses_are_type_errors(fields: dict[str, object]) -> None:
    with pytest.raises(TypeError):
        MineSettings(**{"alpha": 2, **fields})  # type: ignore[arg-type]


def test_a_search_takes_the_value_or_its_fields_by_name() -> None:
    settings = MineSettings(alpha=2, min_size=1, max_size=2, duration=2.0, k=5, sort_alpha=True)
    by_name = mine(ROWS, alpha=2, min_size=1, max_size=2, duration=2.0, k=5, sort_alpha=True)
    assert [repr(p) for p in mine(ROWS, settings=settings)] == [repr(p) for p in by_name]
    series = [0.0] * 8 + [1.0, 2.0, 2.0] + [0.0] * 3
    by_value = find_motifs(series, window=5, segments=2, letters=3, step=3, settings=settings)
    assert by_value == find_motifs(
        series,
        window=5,
        segments=2,
        letters=3,
        step=3,
        alpha=2,
        min_size=1,
        max_size=2,
        duration=2.0,
        k=5,
        sort_alpha=True,
    )
    for mixed in ({"k": 5}, {"sort_alpha": False}):
        with pytest.raises(TypeError, match="not both"):
            mine(ROWS, settings=settings, **mixed)
    with pytest.raises(TypeError, match="must be a MineSettings"):
        mine(ROWS, settings={"alpha": 2})  # type: ignore[arg-type]


GOOD = {"alpha": 2, "min_size": 1, "max_size": 2, "duration": 2.0, "k": 5}


@pytest.mark.parametrize(
    ("fields", "error", "message"),
    [
        ({"k": -1}, ValueError, "k must be at least 1, not -1"),
        ({"k": 0}, ValueError, "k must be at least 1, not 0"),
        ({"alpha": 0}, ValueError, "alpha must be at least 1, not 0"),
        ({"alpha": 32}, ValueError, "alpha must be from 1 to 31, not 32"),
        ({"min_size": 0}, ValueError, "min_size must be at least 1, not 0"),
        ({"max_size": -(2**31)}, ValueError, "max_size must be at least 1, not -2147483648"),
        ({"min_size": 3, "max_size": 2}, ValueError, "max_size 2 is below min_size 3"),
        (
            {"duration": math.nan},
            ValueError,
            "duration must be a finite number of at least 0, not nan",
        ),
        (
            {"duration": -1},
            ValueError,
            "duration must be a finite number of at least 0, not -1.0",
        ),
        (
            {"duration": math.inf},
            ValueError,
            "duration must be a finite number of at least 0, not inf",
        ),
        ({"k": Decimal("2.9")}, TypeError, "k must be a whole number, not Decimal"),
        ({"k": 2.5}, TypeError, "k must be a whole number, not float"),
        ({"k": 2**40}, TypeError, "k must fit in 32 bits, not 1099511627776"),
    ],
    ids=repr,
)
def test_a_search_refuses_settings_out_of_their_range(
    fields: dict[str, object], error: type[Exception], message: str
) -> None:
    for call in (
        lambda: mine(ROWS, **{**GOOD, **fields}),  # type: ignore[arg-type]
        lambda: mine(ROWS, settings=MineSettings(**{**GOOD, **fields})),  # type: ignore[arg-type]
        lambda: find_motifs(
            [0.0, 1.0, 2.0, 1.0],
            window=4,
            segments=2,
            letters=3,
            **{**GOOD, **fields},  # type: ignore[arg-type]
        ),
    ):
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == message


@pytest.mark.parametrize(
    "fields",
    [
        {"k": -1},
        {"alpha": 0},
        {"min_size": 0},
        {"max_size": -(2**31)},
        {"min_size": 3, "max_size": 2},
        {"duration": math.nan},
        {"duration": -0.5},
        {"duration": math.inf},
    ],
    ids=repr,
)
def test_settings_out_of_their_range_are_refused_when_built(fields: dict[str, object]) -> None:
    with pytest.raises(ValueError):
        MineSettings(**fields)  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("rows", "alpha"),
    [
        (["abab", "baba", "abba"], 2),
        # The highest letter, as the command line takes it.
        (["cab", "xa", "ac"], 24),
        ([["login", "view"], ["buy", "login"]], 3),
    ],
    ids=repr,
)
def test_mine_takes_the_command_lines_defaults(rows: list[Any], alpha: int) -> None:
    given: dict[str, Any] = {"alpha": alpha, "min_size": 3, "max_size": 5, "duration": 2.0, "k": 10}
    assert mine(rows) == mine(rows, **given)
    assert mine(rows, settings=MineSettings(min_size=1)) == mine(rows, **{**given, "min_size": 1})


def test_data_with_no_letter_from_a_tells_no_alpha() -> None:
    with pytest.raises(ValueError, match=r"no symbol from 'a' up.*give alpha"):
        mine(["ABC", "CB"], symbols="as-is")


def test_find_motifs_takes_alpha_from_its_letters() -> None:
    series = [0.0] * 8 + [1.0, 2.0, 2.0] + [0.0] * 3
    shape: dict[str, Any] = {"window": 5, "segments": 2, "letters": 3, "step": 3}
    by_settings = find_motifs(series, **shape, settings=MineSettings(min_size=1, max_size=2))
    assert by_settings == find_motifs(series, **shape, alpha=3, min_size=1, max_size=2)


# An option of the command line and a value it refuses; the argument of the
# package that takes the same setting, given the same value.
SHARED_CHECKS = [
    ("mine", "-k", "0", {"k": 0}),
    ("mine", "--alpha", "32", {"alpha": 32}),
    ("mine", "--max-size", "0", {"max_size": 0}),
    ("mine", "--threads", "1025", {"threads": 1025}),
    ("project", "--duration", "-5.5", {"duration": -5.5}),
    ("project", "--threads", "0", {"threads": 0}),
    ("project-soft", "--tolerance", "-1.5", {"tolerance": -1.5}),
]


@pytest.mark.parametrize(("command", "option", "value", "given"), SHARED_CHECKS, ids=repr)
def test_the_package_and_the_command_line_tell_a_refused_value_alike(
    tmp_path: Path, command: str, option: str, value: str, given: dict[str, Any]
) -> None:
    path = tmp_path / "events.txt"
    path.write_text("abcab\nbcabc\n")
    pattern = [] if command == "mine" else ["ab"]
    tolerance = ["--tolerance=1"] if command == "project-soft" and option != "--tolerance" else []
    status, _, stderr = run([command, str(path), *pattern, f"{option}={value}", *tolerance])
    prefix = f"quarn-miner {command}: error: argument {option}: "
    assert (status, stderr[: len(prefix)]) == (2, prefix)
    calls: dict[str, Callable[[], object]] = {
        "mine": lambda: mine(ROWS, **{**GOOD, **given}),
        "project": lambda: project(ROWS, "ab", **{"duration": 2.0, **given}),
        "project-soft": lambda: project_soft(ROWS, "ab", **{"tolerance": 1.0, **given}),
    }
    with pytest.raises(ValueError) as raised:
        calls[command]()
    assert str(raised.value) == f"{next(iter(given))} {stderr[len(prefix) :].rstrip()}"
