"""A method called through its class with a wrong self (None, an int, a str,
an instance that never ran __init__, or one of another class) raises
TypeError, never crashes.

Every attribute of every bound class is walked, so a method added later is
covered too. The calls run in child processes, one per class; a crash ends
the child inside the call it last named, which is told, and the rest go on
in a fresh child.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _quarn_miner
from helpers import run_script
from hostile_objects import bound_classes, wrong_self_calls

HERE = Path(__file__).resolve().parent


def run_calls(class_name: str, first: int) -> subprocess.CompletedProcess[str]:
    """The calls of `wrong_self_calls(class_name)` from the `first` on, made
    in a fresh interpreter with this one's extensions."""
    env = dict(os.environ)
    extensions = str(Path(_quarn_miner.__file__).resolve().parent)
    paths = [str(HERE), extensions, env.get("PYTHONPATH")]
    env["PYTHONPATH"] = os.pathsep.join(filter(None, paths))
    return subprocess.run(
        [sys.executable, "-m", "hostile_objects", class_name, str(first)],
        capture_output=True,
        text=True,
        timeout=600,
        env=env,
        check=False,
    )


def outcomes(class_name: str) -> dict[str, str]:
    """What each call gave: the name of the exception it raised, "" when it
    returned, or how its child died."""
    found: dict[str, str] = {}
    first = 0
    while True:
        done = run_calls(class_name, first)
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        calls = [line["call"] for line in lines if "call" in line]
        raised = [line["raised"] for line in lines if "raised" in line]
        found.update(zip(calls, raised, strict=False))
        if done.returncode == 0:
            assert len(calls) == len(raised), done.stderr[-2000:]
            return found
        # The child died in the call it named last, or before any call.
        assert len(calls) == len(raised) + 1, f"exit {done.returncode}: {done.stderr[-2000:]}"
        found[calls[-1]] = f"crashed (exit {done.returncode}): {done.stderr[-300:]}"
        first += len(calls)


@pytest.mark.parametrize("class_name", sorted(bound_classes()))
def test_every_attribute_refuses_a_wrong_self(class_name):
    found = outcomes(class_name)
    assert len(found) == len(wrong_self_calls(class_name))
    wrong = {call: outcome for call, outcome in found.items() if outcome != "TypeError"}
    told = (f"{call}: {outcome or 'returned'}" for call, outcome in wrong.items())
    assert not wrong, "\n".join(told)


# What a bare instance meets beyond its own methods: the interpreter's
# protocols and the package's functions that take a database.
BARE_USES = [
    "list(Database.__new__(Database))",
    "iter(_engine.Database.__new__(_engine.Database))",
    "Database.from_files(Database.__new__(Database))",
    "_engine.Shard(Database.__new__(Database))",
]


@pytest.mark.parametrize("use", BARE_USES)
def test_a_bare_instance_is_refused_where_it_is_used(use):
    done = run_script("uninitialised_use.py", use)
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-500:]}"
    assert done.stdout.strip() == "refused", done.stdout + done.stderr[-500:]
