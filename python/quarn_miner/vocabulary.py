"""Tokens as the engine's codes: a vocabulary codes its distinct tokens by
their sorted order, str by code point and int numerically, so that codes
keep the order of the tokens, and tells codes back as tokens; and a pattern
of tokens as one line of text, and back."""

import re
import shlex
from array import array
from collections.abc import Buffer, Iterable, Sequence
from dataclasses import dataclass
from typing import cast

from quarn_miner.readers import InputError, line_error

__all__ = [
    "EMPTY_TOKEN",
    "MAX_TOKENS",
    "ONE_KIND",
    "CodedRows",
    "Token",
    "coded_rows",
    "decoded",
    "joined_words",
    "kind_name",
    "pattern_codes",
    "pattern_tokens",
    "pattern_words",
    "refused_line_error",
    "sorted_vocabulary",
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
# A word of a pattern's text that an int vocabulary takes as an int.
WHOLE_NUMBER = re.compile(r"[-+]?[0-9]+")


@dataclass(frozen=True, slots=True)
class CodedRows:
    """Rows of tokens as the engine takes them: every row's codes back to
    back, each row's length, and the tokens in code order."""

    codes: Buffer
    lengths: Buffer
    vocabulary: tuple[Token, ...]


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


def sorted_vocabulary(tokens: Iterable[object], where: str = "") -> tuple[Token, ...]:
    """The distinct tokens in code order: sorted by code point when all are
    str, numerically when all are int. A ValueError for an empty token, a
    TypeError for anything else or for str and int together, and a
    ValueError past MAX_TOKENS distinct tokens; `where` opens each message."""
    every = list(tokens)
    # By kind first: a set takes True for 1.
    for kind in set(map(type, every)):
        problem = _kind_problem(kind)
        if problem is not None:
            raise TypeError(f"{where}{problem}")
    distinct = set(every)
    if "" in distinct:
        raise ValueError(f"{where}{EMPTY_TOKEN}")
    texts = [token for token in distinct if isinstance(token, str)]
    if texts and len(texts) < len(distinct):
        number = next(token for token in distinct if not isinstance(token, str))
        raise TypeError(f"{where}{mixed_vocabulary_problem(texts[0], number)}")
    if len(distinct) > MAX_TOKENS:
        raise ValueError(
            f"{where}{len(distinct)} distinct tokens, more than the {MAX_TOKENS} a vocabulary holds"
        )
    return tuple(sorted(cast(set[Token], distinct)))


def joined_words(joined: bytes) -> tuple[str, ...]:
    """The tokens of a vocabulary of words as the engine tells it: their
    UTF-8 bytes in code order, joined by line feeds, which no word holds."""
    return tuple(joined.decode().split("\n")) if joined else ()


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
        vocabulary = sorted_vocabulary(token for row in checked for token in row)
    except (TypeError, ValueError) as error:
        raise type(error)(_placed(checked, error)) from None
    code_of = {token: code for code, token in enumerate(vocabulary)}
    codes = array("I", [code_of[cast(Token, token)] for row in checked for token in row])
    lengths = array("q", map(len, checked))
    return CodedRows(codes, lengths, vocabulary)


def decoded(codes: Iterable[int], vocabulary: Sequence[Token]) -> tuple[Token, ...]:
    """Codes told back as the tokens they stand for."""
    return tuple(vocabulary[code] for code in codes)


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
    quotes it ('Page View'), so that `pattern_tokens` reads it back."""
    return " ".join(
        shlex.quote(text) if NEEDS_QUOTES.search(text) else text for text in map(str, tokens)
    )


def pattern_tokens(text: str, vocabulary: Sequence[Token]) -> tuple[Token, ...]:
    """The tokens of a pattern's text, as `tokens_text` writes it: its
    `pattern_words`, and on a vocabulary of int, each word that is a whole
    number that int."""
    words = pattern_words(text)
    if vocabulary and isinstance(vocabulary[0], int):
        return tuple(int(word) if WHOLE_NUMBER.fullmatch(word) else word for word in words)
    return words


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


def pattern_codes(tokens: Iterable[object], vocabulary: Sequence[Token]) -> array[int]:
    """The codes of a pattern's tokens in the vocabulary: a TypeError for an
    item that is no token, a ValueError for a token that the vocabulary
    lacks, which has no code to locate or measure."""
    code_of = {token: code for code, token in enumerate(vocabulary)}
    codes = array("I")
    for index, token in enumerate(tokens):
        problem = _kind_problem(type(token))
        if problem is not None:
            raise TypeError(f"pattern item {index} is {token!r}: {problem}")
        code = code_of.get(cast(Token, token))
        if code is None:
            raise ValueError(f"token {token!r} of the pattern is not in the database's vocabulary")
        codes.append(code)
    return codes
