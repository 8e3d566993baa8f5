"""Top-k sequential pattern mining and pattern location over symbol sequences.

`PatternMiner` and `Pattern` come from the native module `_quarn_miner`; this
package adds readers, SAX discretisation, result rows and the command line.
"""

from _quarn_miner import Pattern, PatternMiner
from quarn_miner.output import Occurrence, PatternRow, pattern_rows
from quarn_miner.readers import InputError, read_sequences, read_series
from quarn_miner.sax import gaussian_breakpoints, paa, sax_words, symbolise, windows, z_normalise

__all__ = [
    "InputError",
    "Occurrence",
    "Pattern",
    "PatternMiner",
    "PatternRow",
    "gaussian_breakpoints",
    "paa",
    "pattern_rows",
    "read_sequences",
    "read_series",
    "sax_words",
    "symbolise",
    "windows",
    "z_normalise",
]
