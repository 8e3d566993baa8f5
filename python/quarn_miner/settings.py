"""The six settings of a search, as one value."""

from collections.abc import Callable
from dataclasses import dataclass, fields, replace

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
    "settings_for_data",
    "sizes_problem",
]


@dataclass(frozen=True, slots=True, kw_only=True)
class MineSettings:
    """What a search looks for: patterns starting with one of the first
    `alpha` letters (or tokens, in code order), of `min_size` to
    `max_size` symbols, occurring within `duration` x `max_size`
    positions; the `k` of highest support, listed alphabetically with
    `sort_alpha`.

        >>> MineSettings(k=20)
        MineSettings(alpha=None, min_size=3, max_size=5, duration=2.0, k=20, sort_alpha=False)

    Each defaults to what the command line takes when not told; `alpha`
    None takes it from the data, as the command line does: the letters from
    a up to the highest letter in the data, or every token of a database of
    tokens.

    Each field takes what the module's `PatternMiner` takes: whole numbers
    (anything with `__index__`) within 32 bits, a real number as the
    duration and a truth value as `sort_alpha`; anything else is a
    TypeError. A value out of its range (`SETTING_BOUNDS`, max_size not
    below min_size, a finite duration of at least 0) finds nothing, or
    nothing meant, and is a ValueError naming the setting when built; how
    many first symbols `alpha` may name depends on the data, and `mine`
    checks it there (see `checked_search`)."""

    alpha: int | None = None
    min_size: int = 3
    max_size: int = 5
    duration: float = 2.0
    k: int = 10
    sort_alpha: bool = False

    def __post_init__(self) -> None:
        for name in ("alpha", "min_size", "max_size", "k"):
            value = getattr(self, name)
            if name != "alpha" or value is not None:
                object.__setattr__(self, name, _int32(name, value))
        object.__setattr__(self, "duration", real_number("duration", self.duration))
        object.__setattr__(self, "sort_alpha", _truth(self.sort_alpha))
        for name, (low, _) in SETTING_BOUNDS.items():
            value = getattr(self, name)
            problem = None if value is None else whole_number_problem(value, low)
            if problem is not None:
                raise ValueError(f"{name} {problem}")
        problem = sizes_problem(self.min_size, self.max_size, ("min_size", "max_size"))
        if problem is not None:
            raise ValueError(problem)
        problem = non_negative_problem(self.duration, repr(self.duration))
        if problem is not None:
            raise ValueError(f"duration {problem}")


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
    """The settings, when a search takes them on its data: alpha given,
    from 1 to the letters an alphabet holds (`SETTING_BOUNDS`) or, on a
    database of tokens of `vocabulary_size` distinct tokens, to that size
    (from 1, for a database of none). A ValueError names alpha and what it
    takes; `MineSettings` has checked the rest when built."""
    low, high = SETTING_BOUNDS["alpha"]
    if vocabulary_size is not None:
        high = max(vocabulary_size, 1)
    if settings.alpha is None:
        raise ValueError("alpha must be given: settings_for_data takes it from the data")
    problem = whole_number_problem(settings.alpha, low, high)
    if problem is not None:
        if vocabulary_size is not None:
            problem += f": the database's vocabulary holds {vocabulary_size} tokens"
        raise ValueError(f"alpha {problem}")
    return settings


def settings_for_data(settings: MineSettings, data_alpha: Callable[[], int]) -> MineSettings:
    """The settings with alpha taken from the data, by `data_alpha`, where
    they leave it None."""
    return settings if settings.alpha is not None else replace(settings, alpha=data_alpha())


# The default of every setting, by name.
DEFAULT_SETTINGS: dict[str, object] = {field.name: field.default for field in fields(MineSettings)}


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
    as keywords, None where not given: a setting not given takes its
    default, alpha None taking it from the data."""
    loose = {
        "alpha": alpha,
        "min_size": min_size,
        "max_size": max_size,
        "duration": duration,
        "k": k,
        "sort_alpha": sort_alpha,
    }
    given = {name: value for name, value in loose.items() if value is not None}
    if settings is not None:
        if not isinstance(settings, MineSettings):
            raise TypeError(f"settings must be a MineSettings, not {type(settings).__name__}")
        if given:
            raise TypeError(f"give settings or {', '.join(given)}, not both")
        return settings
    return MineSettings(**given)  # type: ignore[arg-type]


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
