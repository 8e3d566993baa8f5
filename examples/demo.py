"""Mines a generated database with planted motifs and prints the top patterns."""

from planted import planted_database

import _quarn_miner as qm

MOTIFS = ["cafe", "hag", "bead"]

database = planted_database(sequences=400, length=12, alpha=8, motifs=MOTIFS, rate=0.4, seed=7)
miner = qm.PatternMiner(alpha=8, min_size=3, max_size=4, duration=2.0, k=10, sort_alpha=False)
patterns = miner.mine(database)

print(f"{len(database)} sequences of {len(database[0])} symbols; planted motifs: {', '.join(MOTIFS)}")
print(f"{'pattern':<10}{'support':>8}{'found in':>10}")
for pattern in reversed(patterns):
    symbols = "".join(pattern.pattern)
    planted = "  planted" if any(symbols in motif for motif in MOTIFS) else ""
    print(f"{symbols:<10}{pattern.support:>8}{len(pattern.projection):>10}{planted}")
