"""MineSettings: the one place where the six settings are checked and have
their defaults, and the two ways a search takes them."""

import pytest

from quarn_miner import MineSettings, find_motifs, mine


class Index:
    """An integer taken through __index__."""

    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


ROWS = ["abab", "baba", "abba"]


def test_defaults_and_the_values_taken_as_the_module_takes_them() -> None:
    assert MineSettings(alpha=4) == MineSettings(
        alpha=4, min_size=3, max_size=5, duration=2.0, k=10, sort_alpha=False
    )
    taken = MineSettings(
        alpha=Index(2),  # type: ignore[arg-type]
        min_size=True,
        max_size=-(2**31),
        duration=Index(3),  # type: ignore[arg-type]
        k=2**31 - 1,
    )
    assert (taken.alpha, taken.min_size, taken.max_size, taken.duration, taken.k) == (
        2,
        1,
        -(2**31),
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
