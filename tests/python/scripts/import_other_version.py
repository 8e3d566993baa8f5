"""Imports _quarn_miner after overwriting the interpreter's version string
with VERSION, as another build of the interpreter would report it, and
prints the ImportError:

    python import_other_version.py "3.13.2 (main) [GCC]"
"""

import ctypes
import sys


def main(version: str) -> None:
    get_version = ctypes.pythonapi.Py_GetVersion
    get_version.restype = ctypes.c_void_p
    fake = version.encode() + b"\0"
    ctypes.memmove(get_version(), fake, len(fake))
    try:
        import _quarn_miner  # noqa: F401
    except ImportError as error:
        print(error)


if __name__ == "__main__":
    main(sys.argv[1])
