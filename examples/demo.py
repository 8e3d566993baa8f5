"""Shows the module at work: a pattern record and a miner."""

import _quarn_miner as qm

pattern = qm.Pattern(["a", "b", "a"], {0: (2, 5), 3: (0, 4)}, {"c", "d"}, 2)
print("pattern:", repr(pattern))
print("  symbols:   ", pattern.pattern)
print("  projection:", dict(sorted(pattern.projection.items())))
print("  candidates:", sorted(pattern.candidates))
print("  support:   ", pattern.support)

miner = qm.PatternMiner(alpha=4, min_size=2, max_size=4, duration=1.5, k=10, sort_alpha=True)
print("miner:", miner)
