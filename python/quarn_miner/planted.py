"""Deterministic databases of random symbols with planted motifs."""

import random
import string


def planted_database(
    sequences: int,
    length: int,
    alpha: int,
    motifs: list[str],
    rate: float = 0.5,
    max_gap: int = 1,
    seed: int = 0,
) -> list[list[str]]:
    """Returns `sequences` random sequences of `length` letters from the first
    `alpha` letters. Each motif is written into a sequence with probability
    `rate`, at a random place, with up to `max_gap` random letters between
    its symbols. The same arguments always give the same database."""
    letters = string.ascii_lowercase[:alpha]
    generator = random.Random(seed)
    database: list[list[str]] = []
    for _ in range(sequences):
        sequence = [generator.choice(letters) for _ in range(length)]
        for motif in motifs:
            if generator.random() >= rate:
                continue
            stretch: list[str] = []
            for symbol in motif:
                if stretch:
                    stretch += generator.choices(letters, k=generator.randint(0, max_gap))
                stretch.append(symbol)
            if len(stretch) <= length:
                start = generator.randint(0, length - len(stretch))
                sequence[start : start + len(stretch)] = stretch
        database.append(sequence)
    return database


# The built-in example: `quarn-miner mine --example` mines it.
EXAMPLE_MOTIFS = ("cafe", "hag", "bead")
EXAMPLE_ALPHA = 8


def example_database() -> list[list[str]]:
    """400 sequences of 12 letters from a to h, each motif of EXAMPLE_MOTIFS
    planted in about 40% of them."""
    return planted_database(
        sequences=400, length=12, alpha=EXAMPLE_ALPHA, motifs=list(EXAMPLE_MOTIFS), rate=0.4, seed=7
    )
