#!/usr/bin/env python3
"""A mutation fuzzer of `zor76 import` through the command line.

gemmi's CIF headers do not build with clang's libFuzzer here, so the importer is fuzzed as a
whole program: the sanitizer build imports CIFs made by mutating the sample CIFs, and any
exit status other than 0 or 1, any report of the sanitizers and any import slower than the
time limit is a finding, kept in the findings folder.

    import_mutate.py BINARY SEEDS FINDINGS [--runs N | --seconds S] [--seed K] [--jobs J]

With --runs and --seed the inputs are the same on every machine.
"""
import argparse
import concurrent.futures
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

# Words that reach the importer's conversions and checks.
TOKENS = [
    b"99999999999999", b"-99999999999999", b"2147483648", b"-2147483649", b"1e15", b"-1e15",
    b"1e300", b"1e-300", b"nan", b"inf", b"0", b"-0", b"229.9", b"'229 abc'", b"?", b".",
    b"'", b'"', b";", b"\n;\n", b"loop_\n", b"data_x\n", b"global_\n", b"save_x\n",
    b"_atom_site_disorder_group", b"_atom_site_occupancy", b"_space_group_IT_number",
    b"_symmetry_Int_Tables_number", b"_space_group_name_Hall", b"_space_group_name_H-M_alt",
    b"_symmetry_equiv_pos_as_xyz", b"_cell_length_a", b"_cell_angle_gamma",
    b"_atom_site_fract_x", b"_atom_site_type_symbol", b"_atom_site_label", b"x,y,z",
    b"-x+1/2,y,-z", b"x+1/3,y+2/3,z+2/3", b"1/0", b"Si", b"O", b"Xx", b"\x00", b"\xff", b"\t",
    b"\r", b"#",
]
SANITIZER_WORDS = (b"AddressSanitizer", b"LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer")


def mutate(rng, data, seeds):
    data = bytearray(data)
    for _ in range(rng.choice((1, 1, 1, 2, 3, 6))):
        kind = rng.randrange(7)
        at = rng.randrange(len(data) + 1)
        if kind == 0 and data:
            data[min(at, len(data) - 1)] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[at:at] = bytes([rng.randrange(256)])
        elif kind == 2 and data:
            data[at:at + rng.randint(1, 64)] = b""
        elif kind == 3 and data:
            start = rng.randrange(len(data))
            data[at:at] = data[start:start + rng.randint(1, 256)]
        elif kind == 4:
            data[at:at] = rng.choice(TOKENS)
        elif kind == 5:
            # A number or word of the file in place of another.
            words = data.split()
            if words:
                word = rng.choice(words)
                where = data.find(word)
                data[where:where + len(word)] = rng.choice(TOKENS + words)
        else:
            other = rng.choice(seeds)
            start = rng.randrange(len(other) + 1)
            data[at:] = other[start:]
    return bytes(data)


def run_one(binary, work, index, data, timeout):
    folder = pathlib.Path(work) / str(index)
    folder.mkdir()
    cif = folder / "input.cif"
    cif.write_bytes(data)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    try:
        done = subprocess.run([binary, "import", str(cif), "--output", str(folder / "OUT.ZOR")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout", b"", 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if any(w in done.stderr for w in SANITIZER_WORDS):
        return "sanitizer", done.stderr, 1
    if done.returncode not in (0, 1):
        return "status %d" % done.returncode, done.stderr, 1
    return None, b"", done.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("seeds")
    parser.add_argument("findings")
    parser.add_argument("--runs", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()

    seeds = [p.read_bytes() for p in sorted(pathlib.Path(args.seeds).rglob("*.cif"))]
    if not seeds:
        sys.exit("no seed CIFs in " + args.seeds)
    findings = pathlib.Path(args.findings)
    findings.mkdir(parents=True, exist_ok=True)
    rng = random.Random(args.seed)
    end = time.monotonic() + args.seconds
    found = 0
    done = 0
    imported = 0
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        def more():
            return done < args.runs if args.runs else time.monotonic() < end
        while more():
            batch = []
            for i in range(args.jobs * 4):
                if args.runs and done + i >= args.runs:
                    break
                data = mutate(rng, rng.choice(seeds), seeds)
                batch.append((data, pool.submit(run_one, args.binary, work, done + i, data,
                                                args.timeout)))
            for data, future in batch:
                kind, report, status = future.result()
                imported += status == 0
                if kind:
                    found += 1
                    name = "import-%s-%d" % (kind.replace(" ", "-"), done)
                    (findings / (name + ".cif")).write_bytes(data)
                    (findings / (name + ".txt")).write_bytes(report)
                    print("finding: %s (%s)" % (name, kind))
                done += 1
    print("import_fuzz: %d inputs, %d imported, %d findings" % (done, imported, found))
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
