"""Where the time of a command-line run goes, told on standard error."""

import threading
import time
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Protocol, TextIO

# Runs faster than this stay silent: the timing of a quick run is noise.
SLOW_RUN_SECONDS = 0.5
# A search that takes longer shows on a terminal how far it has got.
PROGRESS_AFTER_SECONDS = 2.0
PROGRESS_INTERVAL_SECONDS = 0.2


def counted(count: int, thing: str) -> str:
    """The count and the thing, in the plural unless there is one."""
    return f"{count} {thing}" if count == 1 else f"{count} {thing}s"


class StageClock:
    """Times the stages of a run, each from the end of the one before.

    The stages are told once the run has taken SLOW_RUN_SECONDS, those that
    came before included, or from the start when `verbose`; never when
    `quiet`."""

    def __init__(self, stream: TextIO, *, quiet: bool = False, verbose: bool = False) -> None:
        self._stream = stream
        self._quiet = quiet
        self._verbose = verbose
        self._started = self._lap_started = time.perf_counter()
        self._untold: list[str] = []

    def lap(self, what: str) -> None:
        """Ends a stage: `what` says what it did, e.g. "read 400 sequences"."""
        now = time.perf_counter()
        if self._quiet:
            return
        self._untold.append(f"{what} in {now - self._lap_started:.2f} s")
        self._lap_started = now
        if self._verbose or now - self._started >= SLOW_RUN_SECONDS:
            for line in self._untold:
                print(line, file=self._stream)
            self._untold.clear()
            self._stream.flush()

    def note(self, text: str) -> None:
        """Tells something about the run, unless quiet."""
        if not self._quiet:
            print(text, file=self._stream)


class SearchProgress(Protocol):
    """How far a running search has got, as the engine's `Progress` tells."""

    @property
    def patterns_taken(self) -> int: ...
    @property
    def weakest_kept(self) -> int: ...


@contextmanager
def shown_progress(
    stream: TextIO,
    progress: SearchProgress,
    *,
    enabled: bool = True,
    after: float = PROGRESS_AFTER_SECONDS,
) -> Iterator[None]:
    """While the body runs a search told of by `progress`, shows on `stream`,
    once `after` seconds have passed, one line of how far it has got,
    rewritten in place and wiped at the end. Only a terminal gets it."""
    if not (enabled and stream.isatty()):
        yield
        return
    done = threading.Event()
    shown = False

    def show() -> None:
        nonlocal shown
        if done.wait(after):
            return
        while True:
            taken = counted(progress.patterns_taken, "pattern")
            weakest = progress.weakest_kept
            kept = f", weakest kept support {weakest}" if weakest >= 0 else ""
            stream.write(f"\rmining: {taken} taken{kept}\x1b[K")
            stream.flush()
            shown = True
            if done.wait(PROGRESS_INTERVAL_SECONDS):
                return

    watcher = threading.Thread(target=show, name="progress", daemon=True)
    watcher.start()
    try:
        yield
    finally:
        done.set()
        watcher.join()
        if shown:
            stream.write("\r\x1b[K")
            stream.flush()
