"""The module's alphabet: `alpha` letters from a, up to code 127.

The module reads each symbol as a signed byte; codes above 127 would wrap
around to negative codes below the alphabet, so it holds at most 31 letters.
"""

FIRST_LETTER = "a"
FIRST_CODE = ord(FIRST_LETTER)
LAST_CODE = 127
MAX_LETTERS = LAST_CODE - FIRST_CODE + 1
# Words made for people and files stay letters, a to z: past z come {, |,
# }, ~ and DEL.
MAX_WORD_LETTERS = ord("z") - FIRST_CODE + 1


def letter(index: int) -> str:
    """The letter at `index` of the alphabet, a at 0."""
    return chr(FIRST_CODE + index)


def letters_up_to(symbol: str) -> int:
    """The size of the smallest alphabet that holds `symbol`; 0 or less for
    a symbol below a."""
    return ord(symbol) - FIRST_CODE + 1


def data_alphabet(symbols: str) -> int:
    """The size of the smallest alphabet that holds the highest of the
    distinct `symbols`, given in code order: 0 when none stands from a up."""
    return max(letters_up_to(symbols[-1]), 0) if symbols else 0
