"""examples/refine_many.py on a local Dask cluster against the program run file by file."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["ZOR_SOURCE_DIR"])
BINARY = os.environ["ZOR_BINARY"]
DATABASE = SOURCE / "tests" / "data" / "cif" / "database"
CIFS = ["SOS.cif", "ANO.cif", "ITH.cif", "CLO.cif", "MFS.cif"]


def program(*args):
    return subprocess.run([BINARY, *map(str, args)], capture_output=True, text=True)


class RefineMany(unittest.TestCase):
    def test_two_workers_give_what_import_and_summary_give(self):
        with tempfile.TemporaryDirectory() as name:
            folder = pathlib.Path(name)
            cifs = folder / "cifs"
            cifs.mkdir()
            for cif in CIFS:
                shutil.copy(DATABASE / cif, cifs)
            table = folder / "table.jsonl"
            done = subprocess.run(
                [sys.executable, str(SOURCE / "examples" / "refine_many.py"), str(cifs),
                 "--workers", "2", "--out", str(table)],
                capture_output=True, text=True, timeout=600)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(cifs)), sorted(CIFS), "nothing written beside")
            lines = [json.loads(line) for line in table.read_text().splitlines()]
            self.assertEqual([line["file"] for line in lines], sorted(CIFS))

            decks = folder / "decks"
            decks.mkdir()
            for line in lines:
                with self.subTest(line["file"]):
                    deck = decks / (pathlib.Path(line["file"]).stem + ".ZOR")
                    imported = program("import", cifs / line["file"], "--output", deck)
                    if imported.returncode != 0:
                        self.assertEqual(line["exit_status"], 1)
                        self.assertEqual("zor76 import: " + line["error"],
                                         imported.stderr.strip().splitlines()[-1])
                        self.assertIsNone(line["status"])
                        continue
                    ran = program("--summary", deck)
                    last = json.loads(ran.stdout.splitlines()[-1])
                    self.assertEqual(line["exit_status"], ran.returncode)
                    self.assertEqual(line["status"], last["status"])
                    self.assertEqual(line["R"], last["R"])
                    self.assertEqual(line["SIGMA"], last["SIGMA"])
                    self.assertEqual(line["converged"], last["converged"])
                    if last["status"] == "refined":
                        self.assertEqual(len(line["cell"]), 6)
            self.assertTrue(any(line["exit_status"] == 1 for line in lines))
            self.assertTrue(any(line["status"] == "refined" for line in lines))

            # A running cluster, given by its scheduler's address, gives the same table.
            from dask.distributed import LocalCluster

            with LocalCluster(n_workers=1, threads_per_worker=2, processes=True,
                              dashboard_address=None) as cluster:
                again = folder / "again.jsonl"
                done = subprocess.run(
                    [sys.executable, str(SOURCE / "examples" / "refine_many.py"), str(cifs),
                     "--scheduler", cluster.scheduler_address, "--out", str(again),
                     "--no-progress"], capture_output=True, text=True, timeout=600)
                self.assertEqual(done.returncode, 0, done.stderr)

                # A folder of decks runs the decks.
                examples = folder / "examples"
                examples.mkdir()
                for name in ("SOD.ZOR", "LTA.ZOR"):
                    shutil.copy(SOURCE / "examples" / name, examples)
                deck_table = folder / "decks.jsonl"
                done = subprocess.run(
                    [sys.executable, str(SOURCE / "examples" / "refine_many.py"), str(examples),
                     "--scheduler", cluster.scheduler_address, "--out", str(deck_table),
                     "--no-progress"], capture_output=True, text=True, timeout=600)
                self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(again.read_text(), table.read_text())
            deck_lines = [json.loads(line) for line in deck_table.read_text().splitlines()]
            self.assertEqual([line["file"] for line in deck_lines], ["LTA.ZOR", "SOD.ZOR"])
            for line in deck_lines:
                last = json.loads(program("--summary", examples / line["file"]).stdout.splitlines()[-1])
                self.assertEqual((line["status"], line["R"], line["exit_status"]),
                                 (last["status"], last["R"], 0))


if __name__ == "__main__":
    unittest.main()
