"""Top-k sequential pattern mining and pattern location over symbol sequences.

`PatternMiner` and `Pattern` come from the native module `_quarn_miner`; this
package adds its own engine on the same core (`Database`, `mine`, `project`,
`project_soft`: the true top k, on every core; `MineSettings`, the settings of
a search as one value; `MineResult`, what `mine` returns), readers, SAX
discretisation, result rows (and pandas frames) and the command line.

    >>> from quarn_miner import mine, project
    >>> mine(["abcab", "bcabc", "cabca", "abcca"], alpha=3, min_size=3, max_size=5,
    ...      duration=2.0, k=2)
    MineResult: 2 patterns, best first
    pattern  support  found_in
    abc            4         4
    bca            4         4
    >>> dict(project(["abcab", "bcabc", "cabca", "abcca"], "cab", duration=2.0))
    {0: (2, 5), 1: (1, 4), 2: (0, 3)}

`help(mine)` tells what each setting means.
"""

from _quarn_miner import Pattern, PatternMiner
from quarn_miner.engine import (
    Database,
    MinedPattern,
    Occurrences,
    Progress,
    mine,
    project,
    project_soft,
)
from quarn_miner.motifs import Motif, SeriesRange, find_motifs
from quarn_miner.output import (
    Occurrence,
    PatternRow,
    occurrence_table,
    pattern_rows,
    to_dataframe,
)
from quarn_miner.plots import plot_motifs
from quarn_miner.readers import InputError, read_sequences, read_series
from quarn_miner.results import MineResult, best_first
from quarn_miner.sax import gaussian_breakpoints, paa, sax_words, symbolise, windows, z_normalise
from quarn_miner.settings import MineSettings

__version__ = "0.1.0"

__all__ = [
    "Database",
    "InputError",
    "MineResult",
    "MineSettings",
    "MinedPattern",
    "Motif",
    "Occurrence",
    "Occurrences",
    "Pattern",
    "PatternMiner",
    "PatternRow",
    "Progress",
    "SeriesRange",
    "best_first",
    "find_motifs",
    "gaussian_breakpoints",
    "mine",
    "occurrence_table",
    "paa",
    "pattern_rows",
    "plot_motifs",
    "project",
    "project_soft",
    "read_sequences",
    "read_series",
    "sax_words",
    "symbolise",
    "to_dataframe",
    "windows",
    "z_normalise",
]
