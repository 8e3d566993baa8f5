"""Memory does not grow over repeated calls, and exhausted memory raises
MemoryError and leaves the process able to carry on. Both run in a child,
whose resident size and address space are its own."""

import json

from helpers import needs_plain_allocator, run_script


@needs_plain_allocator
def test_repeated_calls_do_not_grow_memory(capsys):
    done = run_script("memory_growth.py")
    assert done.returncode == 0, done.stderr[-2000:]
    growth = json.loads(done.stdout)
    figures = ", ".join(f"{name} {delta / 1024:+.0f} KiB" for name, delta in growth.items())
    with capsys.disabled():
        print(f"\nRSS growth over 10,000 calls each: {figures}")
    # A leaked argument or result of one call would be over 1 KiB, over 10 MiB in all.
    assert all(delta < 3 * 2**20 for delta in growth.values()), figures


@needs_plain_allocator
def test_exhausted_memory_raises_memory_error_and_the_process_carries_on():
    done = run_script("memory_exhaustion.py")
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-2000:]}"
    outcome = json.loads(done.stdout)
    assert outcome == {
        "Pattern of a huge sequence": "MemoryError",
        "assigning a huge sequence": "MemoryError",
        "mine copying the database": "MemoryError",
        "project copying the database": "MemoryError",
        "project_soft copying the database": "MemoryError",
        "mine outgrowing the limit": "MemoryError",
        "probe unchanged": True,
        "miner unchanged": True,
        "exhausted miner starts afresh": True,
    }
