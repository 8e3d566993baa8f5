"""What the Python tests share: a pattern's fields as one value, the worked
example, a Pattern factory, and the runners of child processes and of the
command line."""

import json
import os
import subprocess
import sys
import sysconfig
from collections.abc import Iterable, Mapping, Sequence
from importlib.metadata import PackageNotFoundError, distribution
from pathlib import Path
from types import SimpleNamespace
from typing import Any, NamedTuple, SupportsIndex, SupportsInt, cast

import pytest

import _quarn_miner
from _quarn_miner import Pattern, PatternMiner
from quarn_miner.results import MinedPattern, pattern_text
from quarn_miner.settings import MineSettings

UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")
# ASan keeps its own shadow address space and aborts on an impossible
# allocation instead of throwing, so RSS, RLIMIT_AS and bad_alloc mean
# nothing there.
needs_plain_allocator = pytest.mark.skipif(
    UNDER_ASAN, reason="ASan reserves its own address space and aborts on failed allocations"
)


class PatternFields(NamedTuple):
    """A pattern's fields, its symbols as one string. Mined patterns and the
    reference's top k have coef 0.0."""

    symbols: str
    projection: dict[int, tuple[int, int]]
    candidates: set[str]
    support: int
    coef: float = 0.0


def fields(p: Pattern) -> PatternFields:
    return PatternFields("".join(p.pattern), p.projection, p.candidates, p.support, p.coef)


class MinedFields(NamedTuple):
    """What the engine's mined patterns and the module's have in common, the
    projection as a dict."""

    symbols: str
    projection: dict[int, tuple[int, int]]
    support: int
    candidates: frozenset[object]


def mined_fields(
    p: Pattern | MinedPattern | PatternFields | tuple[str, int, Mapping[int, tuple[int, int]], str],
) -> MinedFields:
    """The common fields of a module's pattern, an engine's (or the tuple
    that `_engine.mine` gives for it), or a pattern's fields; an engine's
    projection must iterate in sequence order."""
    if isinstance(p, PatternFields):
        return MinedFields(p.symbols, p.projection, p.support, frozenset(p.candidates))
    if isinstance(p, tuple):
        symbols, support, projection, candidates = p
        p = MinedPattern(symbols, support, projection, frozenset(candidates))
    if isinstance(p, MinedPattern):
        assert list(p.projection) == sorted(p.projection)
    return MinedFields(
        pattern_text(p.pattern), dict(p.projection), p.support, frozenset(p.candidates)
    )


# The worked example: three sequences; with max_size 2 and duration 2.0 the
# windows span 4 and allow 2 gaps. a and b occur in all three sequences,
# a, b in two and b, a in one.
EXAMPLE_DATABASE = [("a", "b"), ("a", "b"), ("b", "a")]
# Everything its search meets over the alphabet a, b, alphabetically.
EXAMPLE_PATTERNS = [
    PatternFields("a", {0: (0, 1), 1: (0, 1), 2: (1, 2)}, {"b"}, 3),
    PatternFields("ab", {0: (0, 2), 1: (0, 2)}, set(), 2),
    PatternFields("b", {0: (1, 2), 1: (1, 2), 2: (0, 1)}, {"a"}, 3),
    PatternFields("ba", {2: (0, 2)}, set(), 1),
]


def example_miner(k: int = 10, sort_alpha: bool = True) -> PatternMiner:
    """A miner with the example's settings: alpha 2, min_size 1, max_size 2,
    duration 2.0."""
    return PatternMiner(2, 1, 2, 2.0, k, sort_alpha)


def native_settings(options: Mapping[str, Any]) -> MineSettings:
    """The six settings as the native calls read them, by attribute: any
    the module takes, where `MineSettings` refuses those out of a search's
    range."""
    return cast(MineSettings, SimpleNamespace(**{"sort_alpha": False, **options}))


def module_miner(options: Mapping[str, Any]) -> PatternMiner:
    """The module's miner for the keyword settings of the engine's `mine`."""
    return PatternMiner(
        options["alpha"],
        options["min_size"],
        options["max_size"],
        options["duration"],
        options["k"],
        options.get("sort_alpha", False),
    )


# What Pattern takes as a projection: integers, or what converts to them.
type Integer = SupportsInt | SupportsIndex
type ProjectionArgument = Mapping[Integer, tuple[Integer, Integer]]


def make_pattern(
    symbols: Iterable[str] = "",
    projection: ProjectionArgument | None = None,
    candidates: Iterable[str] = (),
    support: int = 0,
) -> Pattern:
    """A Pattern of `symbols`; by default with no occurrences, candidates or
    support, as the projections take it."""
    return Pattern(list(symbols), projection or {}, set(candidates), support)


SCRIPTS = Path(__file__).with_name("scripts")


def script_environment() -> dict[str, str]:
    """This process's environment, in which a fresh interpreter imports this
    same module."""
    env = dict(os.environ)
    here = str(Path(_quarn_miner.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, env.get("PYTHONPATH")]))
    return env


def run_script(
    script: str, *arguments: str, stdin: str = "", timeout: float = 60.0
) -> subprocess.CompletedProcess[str]:
    """Runs a script of tests/python/scripts in a fresh interpreter that
    imports this same module. A child still running after `timeout` seconds
    is killed and the test fails: a hang cannot stall the suite."""
    return subprocess.run(
        [sys.executable, str(SCRIPTS / script), *arguments],
        input=stdin,
        capture_output=True,
        text=True,
        timeout=timeout,
        env=script_environment(),
        check=False,
    )


def assert_finishes_in_child(
    settings: Sequence[int | float | bool],
    operations: Sequence[str],
    database: Iterable[Iterable[str]],
    pattern: Iterable[str] = (),
    tolerance: float = 0.0,
) -> None:
    """Runs miner operations in a child first, so that a call that would hang
    fails at the timeout before the test makes it in this process."""
    request = {
        "settings": list(settings),
        "operations": list(operations),
        "database": [list(sequence) for sequence in database],
        "pattern": list(pattern),
        "tolerance": tolerance,
    }
    done = run_script("miner_call.py", stdin=json.dumps(request))
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-2000:]}"


def console_script() -> list[str]:
    """The installed console script; where the package is only on the path,
    as in the sanitizer run, the package run as a module."""
    try:
        distribution("quarn-miner")
    except PackageNotFoundError:
        return [sys.executable, "-m", "quarn_miner"]
    return [str(Path(sysconfig.get_path("scripts")) / "quarn-miner")]


def run(arguments: list[str], stdin: bytes = b"") -> tuple[int, str, str]:
    """The console script's exit status, standard output and standard error
    for the command line `arguments`."""
    result = subprocess.run(
        console_script() + arguments, input=stdin, capture_output=True, timeout=120, check=False
    )
    return result.returncode, result.stdout.decode(), result.stderr.decode()
