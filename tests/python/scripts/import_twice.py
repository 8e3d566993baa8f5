"""Imports _quarn_miner, drops it from sys.modules, imports it again and
prints whether both imports gave the same module and the same classes."""

import sys


def main() -> None:
    import _quarn_miner as first

    del sys.modules["_quarn_miner"]
    import _quarn_miner as second

    print(first is second, first.Pattern is second.Pattern)


if __name__ == "__main__":
    main()
