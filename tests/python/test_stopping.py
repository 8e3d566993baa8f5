"""Ctrl-C ends a long search at once: `quarn_miner.mine` raises
KeyboardInterrupt and leaves nothing computing, on a cluster too, where the
shards drop the search's session, and the command line exits with status
130. So it ends a long reading of a file."""

import json
import signal
import subprocess
import sys
import threading
import time
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import IO, Any

import numpy
import pytest

from helpers import SCRIPTS, console_script, script_environment
from quarn_miner.planted import planted_database

# A search that runs for minutes on two threads, and is interrupted within
# its first seconds.
LONG_DATABASE: dict[str, Any] = {
    "sequences": 20_000,
    "length": 100,
    "alpha": 10,
    "motifs": [],
    "seed": 1,
}
LONG_SETTINGS = {"alpha": 10, "min_size": 1, "max_size": 12, "duration": 2.0, "k": 100_000}
# How long the search runs before SIGINT, and how long after it the run
# may take to end: a bound for a loaded machine or a sanitized build, far
# below what the whole search takes.
RUNNING_SECONDS = 1.0
STOPPING_SECONDS = 10.0
# Far longer than a child takes to get ready: a hang then fails the test.
READY_SECONDS = 120.0
# A file of so many distinct tokens that reading it whole takes far longer
# than RUNNING_SECONDS and STOPPING_SECONDS together: 20 s and more.
DISTINCT_TOKENS = 2**23


@contextmanager
def sigint_handled() -> Iterator[None]:
    """SIGINT handled here meanwhile, so that a child starts with it at its
    default: a run started in the background ignores it, and an ignored
    signal stays ignored across exec, where a handled one does not."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def interrupted(
    command: list[str], stdin: str, ready: str | None, stream: str
) -> tuple[int, str, str]:
    """Runs `command` until it writes a line holding `ready` on `stream`
    ("stdout" or "stderr"), or with `ready` None until it has taken the
    whole of `stdin`, lets it run RUNNING_SECONDS, sends it SIGINT, and
    gives its exit status and its whole output once it has ended. A run that
    does not end within STOPPING_SECONDS of the signal fails the test."""
    with sigint_handled():
        child = subprocess.Popen(
            command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=script_environment(),
        )
    watchdog = threading.Timer(READY_SECONDS, child.kill)
    watchdog.start()
    try:
        assert child.stdin is not None
        child.stdin.write(stdin)
        child.stdin.close()
        watched: IO[str] | None = getattr(child, stream)
        assert watched is not None
        before = "" if ready is None else lines_until(watched, ready)
        time.sleep(RUNNING_SECONDS)
        child.send_signal(signal.SIGINT)
        try:
            stdout, stderr = child.communicate(timeout=STOPPING_SECONDS)
        except subprocess.TimeoutExpired:
            pytest.fail(f"still running {STOPPING_SECONDS:g} s after SIGINT")
    finally:
        watchdog.cancel()
        child.kill()
        child.wait()
    if stream == "stdout":
        return child.returncode, before + stdout, stderr
    return child.returncode, stdout, before + stderr


def lines_until(lines: IO[str], ready: str) -> str:
    """The lines read up to the first that holds `ready`, that one included."""
    read = []
    for line in lines:
        read.append(line)
        if ready in line:
            return "".join(read)
    pytest.fail(f"ended before it wrote {ready!r}: {''.join(read)[-2000:]}")


def interrupted_mine(*, exact: bool, cluster: bool) -> dict[str, Any]:
    """What interrupted_mine.py tells of a long mine that SIGINT ended."""
    request = {
        "database": LONG_DATABASE,
        "settings": LONG_SETTINGS,
        "exact": exact,
        "cluster": cluster,
    }
    command = [sys.executable, str(SCRIPTS / "interrupted_mine.py")]
    status, stdout, stderr = interrupted(command, json.dumps(request), "mining", "stdout")
    assert status == 0, stderr[-2000:]
    told: dict[str, Any] = json.loads(stdout.splitlines()[-1])
    return told


@pytest.mark.parametrize("exact", [True, False], ids=["exact", "best-first"])
def test_ctrl_c_ends_a_mine_at_once_and_leaves_nothing_running(exact: bool) -> None:
    told = interrupted_mine(exact=exact, cluster=False)
    assert told["ended"] == "KeyboardInterrupt"
    # Interrupted while the search ran, not before.
    assert told["taken"] > 0
    before, after = told["python_threads"]
    assert after == before
    # A search left running on its two threads would use about two seconds.
    assert told["busy_seconds"] < 0.5


@pytest.mark.parametrize("exact", [True, False], ids=["exact", "best-first"])
def test_ctrl_c_ends_a_mine_on_a_cluster_and_its_session_on_the_shards(exact: bool) -> None:
    pytest.importorskip("distributed")
    told = interrupted_mine(exact=exact, cluster=True)
    assert told["ended"] == "KeyboardInterrupt"
    assert told["taken"] > 0
    assert told["session"] == "ended"


def test_ctrl_c_ends_the_mine_command_with_status_130(tmp_path: Path) -> None:
    path = tmp_path / "long.txt"
    path.write_text("".join("".join(row) + "\n" for row in planted_database(**LONG_DATABASE)))
    settings = LONG_SETTINGS
    command = [
        *console_script(),
        "mine",
        str(path),
        *("--alpha", str(settings["alpha"]), "--duration", str(settings["duration"])),
        *("--min-size", str(settings["min_size"]), "--max-size", str(settings["max_size"])),
        *("-k", str(settings["k"]), "--threads", "2", "--verbose"),
    ]
    status, stdout, stderr = interrupted(command, "", "read 20000 sequences", "stderr")
    assert status == 130
    assert stdout == ""
    assert "Traceback" not in stderr


def distinct_tokens(count: int) -> bytes:
    """A file of `count` distinct words, 16 a line, shuffled: each a number
    below 2**28 in seven hexadecimal digits."""
    digits = 7
    numbers = numpy.random.default_rng(1).permutation(count).astype(numpy.uint32)
    shifts = numpy.arange(4 * (digits - 1), -1, -4, dtype=numpy.uint32)
    hexadecimal = numpy.frombuffer(b"0123456789abcdef", numpy.uint8)
    words = numpy.empty((count, digits + 1), numpy.uint8)
    words[:, :digits] = hexadecimal[(numbers[:, None] >> shifts) & 15]
    words[:, digits] = ord(" ")
    words[15::16, digits] = ord("\n")
    return words.tobytes()


def test_ctrl_c_ends_a_reading_of_tokens_at_once(tmp_path: Path) -> None:
    path = tmp_path / "distinct.tok"
    path.write_bytes(distinct_tokens(DISTINCT_TOKENS))
    command = [sys.executable, str(SCRIPTS / "interrupted_read.py")]
    request = json.dumps({"path": str(path), "tokens": True})
    status, stdout, stderr = interrupted(command, request, "reading", "stdout")
    assert status == 0, stderr[-2000:]
    told = json.loads(stdout.splitlines()[-1])
    assert told["ended"] == "KeyboardInterrupt"
    before, after = told["python_threads"]
    assert after == before


def test_ctrl_c_ends_the_reading_of_a_command_with_status_130() -> None:
    command = [*console_script(), "mine", "-", "--tokens", "--threads", "2"]
    status, stdout, stderr = interrupted(
        command, distinct_tokens(DISTINCT_TOKENS).decode(), None, "stderr"
    )
    assert status == 130
    assert stdout == ""
    assert "Traceback" not in stderr
