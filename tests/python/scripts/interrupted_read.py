"""Reads one large file into a `quarn_miner.Database` until SIGINT ends it,
then tells as JSON how it ended. The request comes as JSON on standard
input: `path`, and `tokens`, true to read its lines as words.

Prints `reading` once the reading is about to start, then one JSON line:
`ended`, the name of the exception that ended the call ("returned" if
none); `python_threads`, the Python threads before the call and after it.

    echo '{"path": "big.tok", "tokens": true}' | python interrupted_read.py
"""

import json
import sys
import threading

from quarn_miner import Database


def main() -> None:
    request = json.load(sys.stdin)
    threads_before = threading.active_count()
    print("reading", flush=True)
    try:
        Database.from_file(request["path"], tokens=request["tokens"])
    except BaseException as error:  # which one ended the call is the answer
        ended = type(error).__name__
    else:
        ended = "returned"
    told = {"ended": ended, "python_threads": [threads_before, threading.active_count()]}
    print(json.dumps(told), flush=True)


if __name__ == "__main__":
    main()
