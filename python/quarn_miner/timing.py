"""Where the time of a command-line run goes, told on standard error."""

import time
from typing import TextIO

# Runs faster than this stay silent: the timing of a quick run is noise.
SLOW_RUN_SECONDS = 0.5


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
