"""The checks that the package's functions and the command line share: each
tells what is wrong with a value in the words both use, the functions after
the argument's name, the command line after its option's."""

import math
import operator
import os

__all__ = [
    "INT32_MAX",
    "INT32_MIN",
    "MAX_THREADS",
    "checked_flag",
    "checked_non_negative",
    "checked_threads",
    "checked_whole",
    "default_threads",
    "non_negative_problem",
    "real_number",
    "whole_number",
    "whole_number_problem",
]

# Whole-number settings are 32-bit integers natively.
INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

# Threads past the cores wait for one, so a call never runs on more threads
# than the cores this process may run on, whatever it asks for; the bound
# keeps a mistyped count from passing as a wish, on any machine.
MAX_THREADS = 1024


def whole_number_problem(value: int, low: int, high: int | None = None) -> str | None:
    """What is wrong with a whole number that must lie from `low`, up to
    `high` if given and never past the largest the native code takes; None
    when nothing is."""
    if value < low or (high is not None and value > high):
        bounds = f"from {low} to {high}" if high is not None else f"at least {low}"
        return f"must be {bounds}, not {value}"
    if value > INT32_MAX:
        return f"must be at most {INT32_MAX}, not {value}"
    return None


def non_negative_problem(value: float, shown: str) -> str | None:
    """What is wrong with a number that must be finite and at least 0, told
    as `shown`; None when nothing is."""
    if not math.isfinite(value) or value < 0:
        return f"must be a finite number of at least 0, not {shown}"
    return None


def whole_number(name: str, value: object) -> int:
    """The value as an int, taken as the module takes whole numbers: through
    `__index__`, never from a float."""
    if isinstance(value, float):
        raise TypeError(f"{name} must be a whole number, not float")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None


def real_number(name: str, value: object) -> float:
    """The value as a float, taken as the module takes real numbers."""
    if isinstance(value, str | bytes | bytearray):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        return float(value)  # type: ignore[arg-type]
    except TypeError, OverflowError:
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}") from None


def checked_whole(name: str, value: object, low: int, high: int | None = None) -> int:
    """The argument `name` as a whole number from `low` (up to `high`)."""
    number = whole_number(name, value)
    problem = whole_number_problem(number, low, high)
    if problem is not None:
        raise ValueError(f"{name} {problem}")
    return number


def checked_non_negative(name: str, value: object) -> float:
    """The argument `name` as a finite number of at least 0."""
    number = real_number(name, value)
    problem = non_negative_problem(number, repr(number))
    if problem is not None:
        raise ValueError(f"{name} {problem}")
    return number


def checked_flag(name: str, value: object) -> bool:
    """The argument `name`, True or False: a str such as 'no' would pass as
    true."""
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return value


THREADS_VARIABLE = "QUARN_THREADS"


def default_threads() -> int:
    """QUARN_THREADS if set, else the cores this process may run on."""
    setting = os.environ.get(THREADS_VARIABLE)
    if setting is None:
        return len(os.sched_getaffinity(0))
    try:
        threads = int(setting)
    except ValueError:
        threads = 0
    if whole_number_problem(threads, 1, MAX_THREADS) is not None:
        raise ValueError(
            f"{THREADS_VARIABLE} must be a whole number from 1 to {MAX_THREADS}, not {setting!r}"
        )
    return threads


def checked_threads(threads: object) -> int:
    """The threads a call asks for, from 1 to MAX_THREADS; None takes the
    default."""
    if threads is None:
        return default_threads()
    return checked_whole("threads", threads, 1, MAX_THREADS)
