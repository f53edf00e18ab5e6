#!/usr/bin/env python3
"""Refines every CIF (or every deck) of a folder on a Dask cluster.

    refine_many.py FOLDER [--scheduler ADDRESS] [--workers N] --out table.jsonl

Without --scheduler a LocalCluster of N worker processes runs on this machine (N = the
number of processors by default). With --scheduler the work goes to a running cluster, e.g.

    dask scheduler                       # on one machine: prints tcp://HOST:8786
    dask worker tcp://HOST:8786          # on every other machine (or as tasks of a batch job)
    refine_many.py cifs/ --scheduler tcp://HOST:8786 --out table.jsonl

Every worker must be able to import zor76 and read FOLDER (a shared file system). A CIF is
imported as `zor76 import` imports it and its deck run in memory; a folder of decks (*.ZOR)
runs the decks. The table holds one JSON line per file, sorted by file name: `file`, then
`status`, `R`, `SIGMA`, `cell` and `converged` of the last job or APID set of its deck,
`exit_status` (0, 3 when the run was stopped, 1 when the file could not be imported or read)
and `error` (the message, or null). A file whose task failed keeps its line.
"""

import argparse
import json
import os
import pathlib
import sys
import tempfile


def refine_one(path: str) -> dict:
    """The table line of one CIF or deck; runs on a worker."""
    import zor76

    line = {"file": os.path.basename(path), "status": None, "R": None, "SIGMA": None,
            "cell": None, "converged": None, "exit_status": None, "error": None}
    try:
        if path.lower().endswith(".cif"):
            run = zor76.refine_cif(pathlib.Path(path))
        else:
            run = zor76.run_deck(pathlib.Path(path))
    except (zor76.CifError, OSError) as e:
        line.update(exit_status=1, error=str(e))
        return line
    line["exit_status"] = run.exit_status
    if run.jobs:
        last = run.jobs[-1]
        line.update(status=last["status"], R=last["R"], SIGMA=last["SIGMA"],
                    converged=last["converged"])
        if last["status"] == "refined" and run.models:
            line["cell"] = list(run.models[-1].cell)
        if last["status"] == "stopped":
            line["error"] = last.get("message")
    return line


def inputs(folder: pathlib.Path):
    files = sorted(p for p in folder.iterdir() if p.is_file() and p.suffix.lower() == ".cif")
    if not files:
        files = sorted(p for p in folder.iterdir() if p.is_file() and p.suffix.upper() == ".ZOR")
    return [str(p.resolve()) for p in files]


def write_table(lines, out: pathlib.Path):
    # The table appears complete or not at all.
    folder = out.parent if str(out.parent) else pathlib.Path(".")
    with tempfile.NamedTemporaryFile("w", dir=folder, prefix=f".{out.name}.", delete=False) as f:
        for line in lines:
            f.write(json.dumps(line) + "\n")
        temporary = f.name
    os.replace(temporary, out)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (without --scheduler)")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="the JSON-lines table")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    options = parser.parse_args(argv)
    if not options.folder.is_dir():
        parser.error(f"{options.folder} is not a folder")
    if options.workers < 1:
        parser.error("--workers takes a number from 1")
    files = inputs(options.folder)

    from dask.distributed import Client, LocalCluster, progress, wait

    if options.scheduler:
        client = Client(options.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        futures = client.map(refine_one, files, pure=False)
        if not options.no_progress:
            progress(futures)
            print()
        wait(futures)
        lines = []
        for path, future in zip(files, futures):
            if future.status == "finished":
                lines.append(future.result())
            else:
                line = {"file": os.path.basename(path), "status": None, "R": None,
                        "SIGMA": None, "cell": None, "converged": None, "exit_status": None,
                        "error": f"the task failed: {future.exception()!r}"}
                lines.append(line)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    lines.sort(key=lambda line: line["file"])
    write_table(lines, options.out)
    failed = sum(1 for line in lines if line["exit_status"] != 0)
    print(f"{len(lines)} files, {failed} not refined to the end; table in {options.out}",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
