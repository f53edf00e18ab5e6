#!/usr/bin/env python3
"""Frameworks per second: the program in a loop, the Python module in a loop, Dask.

    PYTHONPATH=build/python /usr/bin/python3 bench/frameworks.py [--count 200] [--workers 1,2,4]

Makes COUNT frameworks (the example frameworks of tests/data/cif in turn, each with its cell
stretched by a few per cent, so that every refinement has work to do) in a scratch folder and
refines them all: `zor76 import` and `zor76 --summary --cif --svg` (the outputs a module run
holds) per file in a loop of processes, `refine_cif`
in a loop of one interpreter, and examples/refine_many.py's task on a LocalCluster of 1, 2
and 4 workers (timed from the first task handed out to the last result; the cluster's start
is shown apart). Figures of one run compare; they are not for another machine.
"""

import argparse
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "examples"))

FRAMEWORKS = ["SOD", "LTA", "PTY", "FAU", "MFI"]


def make_frameworks(folder: pathlib.Path, count: int):
    random.seed(1976)
    texts = {f: (SOURCE / "tests" / "data" / "cif" / f"{f}.cif").read_text() for f in FRAMEWORKS}
    files = []
    for i in range(count):
        kind = FRAMEWORKS[i % len(FRAMEWORKS)]
        factor = random.uniform(0.96, 1.04)

        def stretched(match):
            return f"{match.group(1)} {float(match.group(2)) * factor:.4f}"

        text = re.sub(r"^(_cell_length_[abc])\s+([0-9.]+)", stretched, texts[kind], flags=re.M)
        path = folder / f"{kind}_{i:04d}.cif"
        path.write_text(text)
        files.append(path)
    return files


def process_loop(binary: str, files, folder: pathlib.Path):
    start = time.perf_counter()
    for cif in files:
        deck = folder / (cif.stem + ".ZOR")
        subprocess.run([binary, "import", str(cif), "--output", str(deck)], check=True,
                       capture_output=True)
        # The outputs the module's run holds too.
        subprocess.run([binary, "--summary", "--cif", "--svg", str(deck)], capture_output=True)
    return time.perf_counter() - start


def module_loop(files):
    import zor76

    start = time.perf_counter()
    for cif in files:
        zor76.refine_cif(cif)
    return time.perf_counter() - start


def dask_run(files, workers: int):
    from dask.distributed import Client, LocalCluster, wait

    from refine_many import refine_one

    started = time.perf_counter()
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        # Each worker imports the module once before the clock starts.
        client.run(lambda: __import__("zor76"))
        ready = time.perf_counter()
        futures = client.map(refine_one, [str(f) for f in files], pure=False)
        wait(futures)
        done = time.perf_counter()
    return ready - started, done - ready


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--binary", default=str(SOURCE / "build" / "zor76"))
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        cifs = folder / "cifs"
        cifs.mkdir()
        files = make_frameworks(cifs, options.count)
        decks = folder / "decks"
        decks.mkdir()
        n = len(files)
        rows = []
        seconds = process_loop(options.binary, files, decks)
        rows.append(("processes in a loop (import + run)", seconds, ""))
        seconds = module_loop(files)
        rows.append(("module in a loop (refine_cif)", seconds, ""))
        for w in (int(x) for x in options.workers.split(",")):
            start_up, seconds = dask_run(files, w)
            rows.append((f"Dask LocalCluster, {w} worker{'s' if w > 1 else ''}", seconds,
                         f"cluster start {start_up:.1f} s"))
    base = rows[0][1]
    print(f"{n} frameworks on {os.cpu_count()} processors")
    print("| way | seconds | frameworks per second | against the process loop | |")
    print("| --- | --- | --- | --- | --- |")
    for what, seconds, note in rows:
        print(f"| {what} | {seconds:.2f} | {n / seconds:.1f} | {base / seconds:.2f} x | {note} |")


if __name__ == "__main__":
    main()
