"""The six settings of a search, as one value."""

from dataclasses import dataclass, fields

from quarn_miner.alphabet import MAX_LETTERS
from quarn_miner.checks import (
    INT32_MAX,
    INT32_MIN,
    non_negative_problem,
    real_number,
    whole_number,
    whole_number_problem,
)

__all__ = [
    "DEFAULT_SETTINGS",
    "SETTING_BOUNDS",
    "MineSettings",
    "checked_search",
    "given_settings",
    "sizes_problem",
]


@dataclass(frozen=True, slots=True, kw_only=True)
class MineSettings:
    """What a search looks for: patterns starting with one of the first
    `alpha` letters (or tokens, in code order), of `min_size` to
    `max_size` symbols, occurring within `duration` x `max_size`
    positions; the `k` of highest support, listed alphabetically with
    `sort_alpha`.

        >>> MineSettings(alpha=4, k=20)
        MineSettings(alpha=4, min_size=3, max_size=5, duration=2.0, k=20, sort_alpha=False)

    `alpha` has no default: it depends on the data (the command line takes
    the highest letter in it). The others default to what the command line
    takes when not told.

    Each field takes what the module's `PatternMiner` takes: whole numbers
    (anything with `__index__`) within 32 bits, a real number as the
    duration and a truth value as `sort_alpha`; anything else is a
    TypeError. The value holds any such settings, as the module does;
    `mine` takes those of `SETTING_BOUNDS` only (see `checked_search`)."""

    alpha: int
    min_size: int = 3
    max_size: int = 5
    duration: float = 2.0
    k: int = 10
    sort_alpha: bool = False

    def __post_init__(self) -> None:
        for name in ("alpha", "min_size", "max_size", "k"):
            object.__setattr__(self, name, _int32(name, getattr(self, name)))
        object.__setattr__(self, "duration", real_number("duration", self.duration))
        object.__setattr__(self, "sort_alpha", _truth(self.sort_alpha))


# The least and greatest value of each whole-number setting that a search
# takes, None for no bound below the native 32 bits: the command line's
# options take the same.
SETTING_BOUNDS: dict[str, tuple[int, int | None]] = {
    "alpha": (1, MAX_LETTERS),
    "min_size": (1, None),
    "max_size": (1, None),
    "k": (1, None),
}


def sizes_problem(min_size: int, max_size: int, names: tuple[str, str]) -> str | None:
    """What is wrong with the sizes, named as `names` (min_size's first);
    None when nothing is."""
    if max_size < min_size:
        return f"{names[1]} {max_size} is below {names[0]} {min_size}"
    return None


def checked_search(settings: MineSettings, *, vocabulary_size: int | None = None) -> MineSettings:
    """The settings, when a search takes them: each whole number within its
    `SETTING_BOUNDS`, max_size not below min_size and a finite duration of
    at least 0. Others find nothing, or nothing meant: a ValueError names
    the setting and what it takes. On a database of tokens, of
    `vocabulary_size` distinct tokens, alpha goes up to that size instead
    (from 1, for a database of none)."""
    for name, (low, high) in SETTING_BOUNDS.items():
        if name == "alpha" and vocabulary_size is not None:
            high = max(vocabulary_size, 1)
        problem = whole_number_problem(getattr(settings, name), low, high)
        if problem is not None:
            if name == "alpha" and vocabulary_size is not None:
                problem += f": the database's vocabulary holds {vocabulary_size} tokens"
            raise ValueError(f"{name} {problem}")
    problem = sizes_problem(settings.min_size, settings.max_size, ("min_size", "max_size"))
    if problem is not None:
        raise ValueError(problem)
    problem = non_negative_problem(settings.duration, repr(settings.duration))
    if problem is not None:
        raise ValueError(f"duration {problem}")
    return settings


# The defaults of every setting but alpha, by name.
DEFAULT_SETTINGS: dict[str, object] = {
    field.name: field.default for field in fields(MineSettings) if field.name != "alpha"
}


def given_settings(
    settings: MineSettings | None,
    *,
    alpha: int | None,
    min_size: int | None,
    max_size: int | None,
    duration: float | None,
    k: int | None,
    sort_alpha: bool | None,
) -> MineSettings:
    """The settings of a call that takes either a `MineSettings` or the six
    as keywords, None where not given: all but `sort_alpha` (by default
    False) are then required."""
    loose = {
        "alpha": alpha,
        "min_size": min_size,
        "max_size": max_size,
        "duration": duration,
        "k": k,
        "sort_alpha": sort_alpha,
    }
    given = [name for name, value in loose.items() if value is not None]
    if settings is not None:
        if not isinstance(settings, MineSettings):
            raise TypeError(f"settings must be a MineSettings, not {type(settings).__name__}")
        if given:
            raise TypeError(f"give settings or {', '.join(given)}, not both")
        return settings
    if alpha is None or min_size is None or max_size is None or duration is None or k is None:
        missing = [name for name in loose if name != "sort_alpha" and name not in given]
        raise TypeError(f"missing settings: {', '.join(missing)}")
    return MineSettings(
        alpha=alpha,
        min_size=min_size,
        max_size=max_size,
        duration=duration,
        k=k,
        sort_alpha=False if sort_alpha is None else sort_alpha,
    )


def _int32(name: str, value: object) -> int:
    number = whole_number(name, value)
    if not INT32_MIN <= number <= INT32_MAX:
        raise TypeError(f"{name} must fit in 32 bits, not {number}")
    return number


def _truth(value: object) -> bool:
    # What the module takes as a flag: None and anything with __bool__.
    if value is None or hasattr(type(value), "__bool__"):
        return bool(value)
    raise TypeError(f"sort_alpha must be a truth value, not {type(value).__name__}")
