"""Top-k sequential pattern mining and pattern location over symbol sequences.

The symbols are letters (one-character str from `a` up, as discretised time
series give them) or tokens of any vocabulary (str of any length, or int: the
words of a log, the events of a table). `PatternMiner` and `Pattern` come
from the native module `_quarn_miner`, which takes letters; this package adds
its own engine on the same core:

- `Database`: an immutable database of letters or of tokens, from rows, from
  files (`Database.from_file`, `Database.from_files`; lines of tokens with
  `tokens=True`) or from an event table, a CSV or Parquet file, a pandas
  DataFrame or a pyarrow Table (`Database.from_table`);
- `mine`: the true top k, on every core, with alpha taken from the data
  unless given; `MineSettings`, the settings of a search as one value;
  `MineResult`, what `mine` returns;
- `project`, `project_soft`: where a pattern occurs, exactly or within a
  tolerance, as an `Occurrences` whose columns numpy reads;
- `quarn_miner.distributed.DistributedDatabase`: a database in shards on the
  workers of a Dask cluster, which `mine`, `project` and `project_soft` take
  as they take a `Database`, of letters or of tokens;

and readers, SAX discretisation and motifs (`sax_words`, `find_motifs`),
result rows and pandas frames (`pattern_rows`, `to_dataframe`,
`occurrence_table`) and the command line.

    >>> from quarn_miner import mine, project
    >>> mine(["abcab", "bcabc", "cabca", "abcca"], alpha=3, min_size=3, max_size=5,
    ...      duration=2.0, k=2)
    MineResult: 2 patterns, best first
    pattern  support  found_in
    abc            4         4
    bca            4         4
    >>> dict(project(["abcab", "bcabc", "cabca", "abcca"], "cab", duration=2.0))
    {0: (2, 5), 1: (1, 4), 2: (0, 3)}

Rows of tokens mine the same way, alpha taking every token by default:

    >>> sessions = [["home", "search", "cart"], ["search", "product", "cart"],
    ...             ["home", "search", "product", "cart"]]
    >>> mine(sessions, min_size=2, max_size=3, k=3)
    MineResult: 3 patterns, best first
    pattern           support  found_in
    home search             2         2
    home search cart        2         2
    product cart            2         2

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
