"""Data whose symbols are not letters from a, mined on the alphabet and told
back in its own symbols."""

from dataclasses import replace
from typing import overload

from _quarn_miner import Pattern
from quarn_miner.alphabet import FIRST_CODE, MAX_LETTERS, letter
from quarn_miner.engine import Database
from quarn_miner.readers import InputError
from quarn_miner.results import MinedPattern

# as-is keeps the data's symbols, sorted maps them, auto maps them unless
# they all stand in the alphabet's range already, from a up.
SYMBOL_MODES = ("auto", "as-is", "sorted")


class SymbolMap:
    """The data's distinct symbols, in code order, onto a, b, c, ...: codes
    stay in order, so neighbours in code stay neighbours."""

    def __init__(self, symbols: str) -> None:
        self.symbols = symbols
        self.letters = "".join(letter(i) for i in range(len(symbols)))
        self._forward = dict(zip(symbols, self.letters, strict=True))

    @property
    def table(self) -> bytes:
        """The translation table of symbol bytes onto letter bytes."""
        return bytes.maketrans(self.symbols.encode("latin-1"), self.letters.encode("latin-1"))

    def database(self, database: Database) -> Database:
        return database.translated(self.table)

    def pattern_text(self, text: str, name: str) -> str:
        """A pattern given in the data's symbols, on the alphabet."""
        unknown = [symbol for symbol in text if symbol not in self._forward]
        if unknown:
            raise InputError(f"symbol {unknown[0]!r} of the pattern does not stand in {name}")
        return "".join(self._forward[symbol] for symbol in text)

    @overload
    def back(self, pattern: MinedPattern) -> MinedPattern: ...
    @overload
    def back(self, pattern: Pattern) -> Pattern: ...
    def back(self, pattern: MinedPattern | Pattern) -> MinedPattern | Pattern:
        """The pattern in the data's symbols: a new `MinedPattern`, or the
        module's `Pattern` changed in place."""
        if isinstance(pattern, MinedPattern):
            if not isinstance(pattern.pattern, str):
                raise TypeError("a SymbolMap tells back the patterns of a letter database only")
            symbols = "".join(self.symbols[ord(symbol) - FIRST_CODE] for symbol in pattern.pattern)
            candidates = frozenset(
                self.symbols[ord(symbol) - FIRST_CODE] for symbol in map(str, pattern.candidates)
            )
            return replace(pattern, pattern=symbols, candidates=candidates)
        pattern.pattern = [self.symbols[ord(symbol) - FIRST_CODE] for symbol in pattern.pattern]
        pattern.candidates = {
            self.symbols[ord(symbol) - FIRST_CODE] for symbol in pattern.candidates
        }
        return pattern


def symbol_map(symbols: str, mode: str, name: str) -> SymbolMap | None:
    """How to mine data of these distinct symbols, in code order: None keeps
    them as they are."""
    if mode == "as-is":
        return None
    if mode == "auto" and all(symbol >= letter(0) for symbol in symbols):
        return None
    if len(symbols) > MAX_LETTERS:
        raise InputError(
            f"{name}: {len(symbols)} distinct symbols, more than the {MAX_LETTERS} "
            "an alphabet holds"
        )
    return SymbolMap(symbols)
