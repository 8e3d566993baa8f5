"""Imports _quarn_miner in a subinterpreter and prints the type and message
of the error it raised there."""

from concurrent import interpreters


def main() -> None:
    interpreter = interpreters.create()
    try:
        interpreter.exec("import _quarn_miner")
    except interpreters.ExecutionFailed as failure:
        print(failure.excinfo.type.__name__, failure.excinfo.msg)


if __name__ == "__main__":
    main()
