"""Tokens as the engine's codes: a vocabulary codes its distinct tokens by
their sorted order, int numerically, str by number where every one is a
whole number (one number written two ways by its text, as token files code
their words) and else by code point, so that codes keep the order of the
tokens, and tells codes back as tokens; and a pattern of tokens as one line
of text, and back."""

import re
import shlex
from array import array
from collections.abc import Buffer, Iterable, Sequence
from dataclasses import dataclass
from functools import cached_property
from typing import cast

from quarn_miner.readers import InputError, line_error

__all__ = [
    "EMPTY_TOKEN",
    "MAX_TOKENS",
    "ONE_KIND",
    "CodedRows",
    "Token",
    "Vocabulary",
    "coded_rows",
    "joined_vocabulary",
    "kind_name",
    "pattern_words",
    "refused_line_error",
    "token_kind_problem",
    "tokens_text",
    "too_many_tokens",
]

# A symbol of a database with a vocabulary.
type Token = str | int

EMPTY_TOKEN = "an empty token"
# Codes follow the order of the tokens, which str and int together lack.
ONE_KIND = "a vocabulary holds str or int, not both"

# Codes are 24-bit natively.
MAX_TOKENS = 2**24

# What a token must hold to be quoted in a pattern's text: white space, or
# what the reading back takes for quoting.
NEEDS_QUOTES = re.compile(r"[\s'\"\\]")
# The white space that parts the words of a pattern's text: that of token
# files.
WORD_SPACE = " \t\n\v\f\r"
# A whole number written as text: the str tokens that order by number, and
# a word of a pattern's text that an int vocabulary takes as an int.
WHOLE_NUMBER = re.compile(r"[-+]?[0-9]+")
# Each digit's nines' complement, which reverses the order of digit strings
# of one length: negative numbers order by the complement of their digits.
NINES_COMPLEMENT = str.maketrans("0123456789", "9876543210")


@dataclass(frozen=True)
class Vocabulary:
    """The distinct tokens of a database of tokens in code order, each
    token's code its place; `Vocabulary.of` puts tokens in that order."""

    tokens: tuple[Token, ...]

    @classmethod
    def of(cls, tokens: Iterable[object], where: str = "") -> Vocabulary:
        """The distinct tokens in code order: int numerically; str by number
        when every one is a whole number (decimal digits after an optional
        sign; one number written two ways, as `09` and `9`, by its text),
        else by code point. A ValueError for an empty token, a TypeError for
        anything else or for str and int together, and a ValueError past
        MAX_TOKENS distinct tokens; `where` opens each message."""
        every = list(tokens)
        # By kind first: a set takes True for 1.
        for kind in set(map(type, every)):
            problem = _kind_problem(kind)
            if problem is not None:
                raise TypeError(f"{where}{problem}")
        distinct = set(every)
        if "" in distinct:
            raise ValueError(f"{where}{EMPTY_TOKEN}")
        texts: list[str] = [token for token in distinct if isinstance(token, str)]
        if texts and len(texts) < len(distinct):
            number = next(token for token in distinct if not isinstance(token, str))
            raise TypeError(f"{where}{mixed_vocabulary_problem(texts[0], number)}")
        if len(distinct) > MAX_TOKENS:
            raise ValueError(
                f"{where}{len(distinct)} distinct tokens, more than the {MAX_TOKENS} a "
                "vocabulary holds"
            )
        if texts and all(WHOLE_NUMBER.fullmatch(text) for text in texts):
            by_number = sorted(texts, key=_number_order)
            return cls(tuple(by_number))
        return cls(tuple(sorted(cast(set[Token], distinct))))

    @cached_property
    def index(self) -> dict[Token, int]:
        """Each token's code, built on first use and kept."""
        return {token: code for code, token in enumerate(self.tokens)}

    def __len__(self) -> int:
        return len(self.tokens)

    def codes(self, pattern: Iterable[object]) -> array[int]:
        """The codes of a pattern's tokens: a TypeError for an item that is
        no token, a ValueError for a token that the vocabulary lacks, which
        has no code to locate or measure."""
        index = self.index
        codes = array("I")
        for place, token in enumerate(pattern):
            problem = _kind_problem(type(token))
            if problem is not None:
                raise TypeError(f"pattern item {place} is {token!r}: {problem}")
            code = index.get(cast(Token, token))
            if code is None:
                raise ValueError(
                    f"token {token!r} of the pattern is not in the database's vocabulary"
                )
            codes.append(code)
        return codes

    def decoded(self, codes: Iterable[int]) -> tuple[Token, ...]:
        """Codes told back as the tokens they stand for."""
        tokens = self.tokens
        return tuple(tokens[code] for code in codes)

    def pattern_tokens(self, text: str) -> tuple[Token, ...]:
        """The tokens of a pattern's text, as `tokens_text` writes it: its
        `pattern_words`, and on a vocabulary of int, each word that is a
        whole number that int."""
        words = pattern_words(text)
        if self.tokens and isinstance(self.tokens[0], int):
            return tuple(int(word) if WHOLE_NUMBER.fullmatch(word) else word for word in words)
        return words


def _number_order(word: str) -> tuple[int, int, str, str]:
    """A whole number's place among whole numbers written as text: by the
    number, exact at any length, then by the text."""
    digits = (word[1:] if word[0] in "+-" else word).lstrip("0")
    if not digits:
        return 0, 0, "", word
    if word[0] == "-":
        return -1, -len(digits), digits.translate(NINES_COMPLEMENT), word
    return 1, len(digits), digits, word


@dataclass(frozen=True, slots=True)
class CodedRows:
    """Rows of tokens as the engine takes them: every row's codes back to
    back, each row's length, and the tokens in code order."""

    codes: Buffer
    lengths: Buffer
    vocabulary: Vocabulary


def token_kind_problem(token: object) -> str | None:
    """Why `token` is no token: None for a str of at least one character or
    an int."""
    problem = _kind_problem(type(token))
    if problem is None and token == "":
        return EMPTY_TOKEN
    return problem


def _kind_problem(kind: type) -> str | None:
    # A bool reads as a truth value, not as a number.
    if issubclass(kind, bool) or not issubclass(kind, str | int):
        return f"a token is a str or an int, not {kind.__name__}"
    return None


def joined_vocabulary(joined: bytes) -> Vocabulary:
    """The vocabulary of words as the engine tells it: their UTF-8 bytes in
    code order, joined by line feeds, which no word holds."""
    return Vocabulary(tuple(joined.decode().split("\n")) if joined else ())


def too_many_tokens(where: str) -> InputError:
    """The error for files whose words pass MAX_TOKENS distinct tokens;
    `where` names them, or the line by which they pass."""
    return InputError(f"{where}: more than the {MAX_TOKENS} distinct tokens a vocabulary holds")


def refused_line_error(name: str, number: int, raw: bytes | None) -> InputError:
    """The error for a line that the engine's readers refused, as
    `read_sequences` tells it; None in place of its bytes stands for the
    line of a file of tokens whose words pass MAX_TOKENS distinct tokens."""
    return too_many_tokens(f"{name}:{number}") if raw is None else line_error(name, number, raw)


def mixed_vocabulary_problem(text: object, number: object) -> str:
    return f"the tokens mix str ({text!r}) and int ({number!r}): {ONE_KIND}"


def kind_name(token: object) -> str:
    """A token's kind, as messages tell it."""
    return "a str" if isinstance(token, str) else "an int"


def coded_rows(rows: Sequence[object]) -> CodedRows:
    """The rows coded by their vocabulary: a str row one token a
    character, any other row a sequence of tokens. A refused token is told
    with its row, from 0, and its column, from 1."""
    checked: list[Sequence[object]] = []
    for index, row in enumerate(rows):
        if isinstance(row, bytes | bytearray) or not isinstance(row, str | Sequence):
            raise TypeError(
                f"row {index}: a row is a str or a sequence of tokens, not {type(row).__name__}"
            )
        checked.append(row)
    try:
        vocabulary = Vocabulary.of(token for row in checked for token in row)
    except (TypeError, ValueError) as error:
        raise type(error)(_placed(checked, error)) from None
    code_of = vocabulary.index
    codes = array("I", [code_of[cast(Token, token)] for row in checked for token in row])
    lengths = array("q", map(len, checked))
    return CodedRows(codes, lengths, vocabulary)


def _placed(rows: Sequence[Sequence[object]], error: Exception) -> str:
    """The error's message with the row and column of the first token that
    shows it: an empty token, one of neither kind, or the first whose kind
    differs from the first token's."""
    first: tuple[int, int, object] | None = None
    for index, row in enumerate(rows):
        for column, token in enumerate(row, 1):
            problem = token_kind_problem(token)
            if problem is not None:
                return f"row {index}, column {column}: {problem}"
            if first is None:
                first = (index, column, token)
            elif isinstance(token, str) != isinstance(first[2], str):
                return (
                    f"row {index}, column {column}: token {token!r} is {kind_name(token)}, and "
                    f"the first token, {first[2]!r} at row {first[0]}, column {first[1]}, "
                    f"{kind_name(first[2])}: {ONE_KIND}"
                )
    return str(error)


def tokens_text(tokens: Iterable[Token]) -> str:
    """A pattern of tokens as one line of text: apart by spaces, each token
    that holds white space, a quote or a backslash quoted as a POSIX shell
    quotes it ('Page View'), so that `Vocabulary.pattern_tokens` reads it
    back."""
    return " ".join(
        shlex.quote(text) if NEEDS_QUOTES.search(text) else text for text in map(str, tokens)
    )


def pattern_words(text: str) -> tuple[str, ...]:
    """The words of a pattern's text: apart by white space, quoted as a
    POSIX shell quotes. A quote never closed is a ValueError."""
    splitter = shlex.shlex(text, posix=True)
    splitter.whitespace = WORD_SPACE
    splitter.whitespace_split = True
    splitter.commenters = ""
    try:
        words = list(splitter)
    except ValueError as error:
        raise ValueError(f"pattern {text!r}: {str(error).lower()}") from None
    return tuple(words)
