#!/usr/bin/env python3
"""Saves and loads a plugins-state.json document with Python's json module, the work the C++
state file does: a sorted dump with indent 2 written to a temporary file and renamed over the
old one, and a load of the whole file. Prints the throughput as key=value lines:

    python_save_mb_per_s=<decimal megabytes per second>
    python_load_mb_per_s=<decimal megabytes per second>

usage: python_json_baseline.py FILE [--rounds N]   (best of N rounds, default 3)
"""
import argparse
import json
import os
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    size = os.path.getsize(arguments.file)
    with open(arguments.file, "rb") as handle:
        document = json.load(handle)
    target = arguments.file + ".python"
    best_save = best_load = float("inf")
    for _ in range(arguments.rounds):
        start = time.perf_counter()
        with open(target + ".tmp", "w", encoding="utf-8") as handle:
            json.dump(document, handle, sort_keys=True, indent=2, separators=(",", " : "), ensure_ascii=False)
        os.replace(target + ".tmp", target)
        best_save = min(best_save, time.perf_counter() - start)
        start = time.perf_counter()
        with open(target, "rb") as handle:
            json.load(handle)
        best_load = min(best_load, time.perf_counter() - start)
    os.remove(target)
    print("python_save_mb_per_s=%.3f" % (size / 1e6 / best_save))
    print("python_load_mb_per_s=%.3f" % (size / 1e6 / best_load))


if __name__ == "__main__":
    main()
