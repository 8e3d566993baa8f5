"""A slow, plain model of the miner's rules, to check the module against.

Symbols are one-character str with code points below 256, as the module
returns them, or the int codes of a database of tokens. Integer rules follow
the native arithmetic: codes are signed bytes, products are truncated to
int32 with saturation, and settings compared with sizes are sign-widened to
64 bits and compared unsigned.
"""

import math
from typing import Any

from helpers import PatternFields

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
FIRST_CODE = 97  # "a"
LAST_CODE = 127  # the largest signed byte


# A symbol that does not convert, and the ValueError message it raises.
SYMBOL_ERRORS = [
    (None, "Cannot convert None to a character"),
    ("", "Cannot convert empty string to a character"),
    ("ab", "Expected a character, but multi-character string found"),
    ("€", "Character code point not in range(0x100)"),
]


def code(symbol):
    """The symbol's byte read as a signed 8-bit value; a token's code is
    its own."""
    if isinstance(symbol, int):
        return symbol
    byte = ord(symbol)
    return byte - 256 if byte >= 128 else byte


def unsigned64(value):
    """A signed value widened to 64 bits and read as unsigned."""
    return value % 2**64


def truncate_int32(value):
    """Truncation toward zero; NaN gives 0, out of range saturates."""
    if math.isnan(value):
        return 0
    if value >= 2**31:
        return INT32_MAX
    if value <= -(2**31) - 1:
        return INT32_MIN
    return math.trunc(value)


def alphabet(alpha):
    return [chr(c) for c in range(FIRST_CODE, FIRST_CODE + max(0, min(alpha, 31)))]


class Settings:
    def __init__(
        self, alpha: int, min_size: int, max_size: int, duration: float, k: int, sort_alpha: bool
    ) -> None:
        self.alpha = alpha
        self.min_size = min_size
        self.max_size = max_size
        self.duration = duration
        self.k = k
        self.sort_alpha = sort_alpha
        self.max_span = truncate_int32(float(max_size) * duration)
        self.max_gap = self.max_span - max_size

    def options(self) -> dict[str, Any]:
        """The settings as keyword arguments of `mine`."""
        return {
            "alpha": self.alpha,
            "min_size": self.min_size,
            "max_size": self.max_size,
            "duration": self.duration,
            "k": self.k,
            "sort_alpha": self.sort_alpha,
        }

    def __repr__(self):
        return (
            f"Settings(alpha={self.alpha}, min_size={self.min_size}, max_size={self.max_size}, "
            f"duration={self.duration}, k={self.k}, sort_alpha={self.sort_alpha})"
        )


def first_occurrences(database, item, settings):
    """Projection of the one-symbol pattern `item` (a code)."""
    projection = {}
    for i, sequence in enumerate(database):
        n = len(sequence)
        j = 0
        # At least min_size symbols must remain from j on, j included.
        while j < n and (j + unsigned64(settings.min_size)) % 2**64 <= n:
            if code(sequence[j]) == item:
                projection[i] = (j, j + 1)
                break
            j += 1
    return projection


def window(settings, start, end, length, n):
    """Positions where the next symbol after an occurrence may stand."""
    limit = min(start + settings.max_gap + length + 1, start + settings.max_span, n)
    return range(end, limit)


def extend(database, settings, length, projection, item):
    """Projection and support of a pattern of `length` symbols extended by `item`."""
    threshold = truncate_int32((settings.duration - 1.0) * float(length))
    extended = {}
    support = 0
    for i, (start, end) in projection.items():
        sequence = database[i]
        for p in window(settings, start, end, length, len(sequence)):
            if code(sequence[p]) == item:
                extended[i] = (start, p + 1)
                gap = p - start - length
                if unsigned64(gap) < unsigned64(threshold):
                    support += 1
                break
    return extended, support


def window_symbols(database, settings, length, projection):
    """Union of the symbols in the windows of all occurrences."""
    symbols = set()
    for i, (start, end) in projection.items():
        sequence = database[i]
        for p in window(settings, start, end, length, len(sequence)):
            symbols.add(sequence[p])
    return symbols


def locate(database, settings, symbols):
    """Projection and support of a pattern as the search builds it: the
    first-occurrence scan for its first symbol, then one extension per symbol."""
    projection = first_occurrences(database, code(symbols[0]), settings)
    support = len(projection)
    for length in range(1, len(symbols)):
        projection, support = extend(database, settings, length, projection, code(symbols[length]))
    return projection, support


def candidates(database, settings, length, projection):
    """The symbols in the windows of the entries, as the search gathers them:
    entries in ascending sequence index, and before each one, a stop once the
    set holds exactly alpha symbols. Only symbols outside the alphabet can
    make this differ from window_symbols."""
    symbols = set()
    for i in sorted(projection):
        if len(symbols) == unsigned64(settings.alpha):
            break
        start, end = projection[i]
        sequence = database[i]
        for p in window(settings, start, end, length, len(sequence)):
            symbols.add(sequence[p])
    return symbols


def search_space(database, settings, seeds=None):
    """Every pattern the search may meet, as {symbols: (projection, support,
    candidates)}: the seeds (the alphabet's letters unless given), and each
    pattern shorter than max_size extended by each of its candidates."""
    space = {}
    pending = []
    for symbol in alphabet(settings.alpha) if seeds is None else seeds:
        projection = first_occurrences(database, code(symbol), settings)
        pending.append(((symbol,), projection, len(projection)))
    while pending:
        symbols, projection, support = pending.pop()
        found = candidates(database, settings, len(symbols), projection)
        space[symbols] = (projection, support, found)
        if len(symbols) < unsigned64(settings.max_size):
            for c in found:
                extended, extended_support = extend(
                    database, settings, len(symbols), projection, code(c)
                )
                pending.append(((*symbols, c), extended, extended_support))
    return space


def top_k(database, settings, seeds=None):
    """The k patterns of highest support in the search space among those of
    at least min_size symbols (as the best-first search keeps them: a seed
    counts even where max_size is below 1), as the PatternFields of the
    patterns the search would return.

    Ties at the cut go to the alphabetically first symbols. With sort_alpha
    the list is in alphabetical order; without, in ascending support, equal
    supports in reverse alphabetical order, so that it reads best first from
    the end."""
    if settings.k <= 0:
        return []
    lowest = unsigned64(settings.min_size)
    ranked = sorted(
        (
            PatternFields(joined(symbols), projection, found, support)
            for symbols, (projection, support, found) in search_space(
                database, settings, seeds
            ).items()
            if lowest <= len(symbols)
        ),
        key=rank_key,
    )
    best = ranked[: settings.k]
    if settings.sort_alpha:
        return sorted(best, key=lambda entry: symbol_key(entry.symbols))
    return best[::-1]


def joined(symbols):
    """A pattern's symbols as one value: letters as a str, codes as a tuple."""
    return tuple(symbols) if symbols and isinstance(symbols[0], int) else "".join(symbols)


def rank_key(entry):
    """Best first: highest support, then alphabetical order."""
    return -entry.support, symbol_key(entry.symbols)


def project(database, symbols, duration):
    """Greedy, single-pass, exact in-order match within a gap budget."""
    n = len(symbols)
    if n == 0:
        return {}
    budget = truncate_int32(float(n) * duration) - n
    projection = {}
    for i, sequence in enumerate(database):
        matched = 0
        start = 0
        gaps = 0
        for p, symbol in enumerate(sequence):
            if symbol == symbols[matched]:
                if matched == 0:
                    start = p
                matched += 1
                if matched == n:
                    projection[i] = (start, p + 1)
                    break
            elif matched > 0:
                gaps += 1
                if gaps > budget:
                    break
    return projection


def project_soft(database, symbols, tolerance):
    """First window of the pattern's length within a Euclidean code distance."""
    n = len(symbols)
    if n == 0:
        return {}
    bound = float(n) * tolerance
    threshold = bound * bound
    projection = {}
    for i, sequence in enumerate(database):
        for j in range(len(sequence) - n + 1):
            total = 0.0
            for t in range(n):
                difference = code(sequence[j + t]) - code(symbols[t])
                total += float(difference * difference)
                if total > threshold:
                    break
            if total < threshold:
                projection[i] = (j, j + n)
                break
    return projection


def symbol_key(symbols):
    """Sort key of the alphabetical output order: signed byte codes."""
    return [code(s) for s in symbols]
