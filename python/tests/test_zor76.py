"""The zor76 package against the program: the same runs, the same texts, the same messages."""

import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

import zor76

SOURCE = pathlib.Path(os.environ["ZOR_SOURCE_DIR"])
BINARY = os.environ["ZOR_BINARY"]
DATE = " 1-JAN-27"
EXAMPLES = ["SOD", "LTA", "PTY", "FAU", "MFI"]
DATABASE = SOURCE / "tests" / "data" / "cif" / "database"

INPUT_ERROR_DECK = (
    "TITLE A CELL CARD WITHOUT ITS SYSTEM\n"
    "ZOR-76   0 0 0 2 0 0 0 0 0 0 0 0 0 0 0   0 0 0 0 2\n"
    "CELL   XYZ          10.0      10.0      10.0      90.0      90.0      90.0\n"
    "END\n"
)
# The second job of a deck is stopped: a distance of zero length.
STOPPED_DECK = (SOURCE / "examples" / "SOD.ZOR").read_text().replace("FINISH", "").rstrip() + (
    "\nTITLE A JOB THAT IS STOPPED\n"
    "ZOR-76   0 0 0 3 0 0 0 0 0 0 0 0 0 0 0   0 0 0 0 2\n"
    "CELL   CUB          10.0      10.0      10.0      90.0      90.0      90.0\n"
    "ATOM   A     0.1     0.0     0.0       O   X,0,0\n"
    "ATOM   B     0.3     0.0     0.0       O   X,0,0\n"
    "SYMEQ  B      B1     X+1,Y,Z\n"
    "DISTAN A      B      2.5       1.0\n"
    "DISTAN A      B1     7.5       1.0\n"
    "END\n"
)


def program(*args, cwd=None):
    return subprocess.run([BINARY, *map(str, args)], cwd=cwd, capture_output=True, text=True)


def read(path):
    return pathlib.Path(path).read_bytes().decode("latin-1")


class Folder(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def copy(self, source, name=None):
        target = self.folder / (name or pathlib.Path(source).name)
        shutil.copyfile(source, target)
        return target

    def command_line_run(self, deck):
        """The files and the summary of a command-line run with every output."""
        done = program("--date", DATE, "--summary", "--cif", "--svg", deck)
        name = pathlib.Path(deck).name.split(".")[0]
        files = {ext: read(pathlib.Path(deck).parent / (name + ext))
                 for ext in (".OUT", ".NEW", ".CNT", ".cif", ".svg")}
        jobs = [json.loads(line) for line in done.stdout.splitlines()]
        return done.returncode, files, jobs


class RunsAsTheCommandLine(Folder):
    def check_same(self, run, files, jobs, status):
        self.assertEqual(run.exit_status, status)
        self.assertEqual(run.listing, files[".OUT"])
        self.assertEqual(run.refined_deck, files[".NEW"])
        self.assertEqual(run.structure_file, files[".CNT"])
        self.assertEqual(run.cif, files[".cif"])
        self.assertEqual(run.svg, files[".svg"])
        self.assertEqual(run.jobs, jobs)

    def test_every_example_deck_in_memory_as_a_file_and_as_text(self):
        for name in EXAMPLES:
            with self.subTest(name):
                deck = self.copy(SOURCE / "examples" / f"{name}.ZOR")
                status, files, jobs = self.command_line_run(deck)
                before = sorted(os.listdir(self.folder))
                run = zor76.run_deck(deck, date=DATE)
                self.assertEqual(sorted(os.listdir(self.folder)), before, "nothing written")
                self.check_same(run, files, jobs, status)
                text = zor76.run_deck(deck.read_text(), date=DATE)
                # Only the line naming the deck tells them apart.
                self.assertEqual(text.listing.replace("RUN: zor76.ZOR", f"RUN: {name}.ZOR".ljust(14)),
                                 run.listing)
                self.assertEqual(text.refined_deck, run.refined_deck)
                self.assertEqual([j["R"] for j in text.jobs], [j["R"] for j in run.jobs])
                self.assertIsNone(text.jobs[0]["deck"])
                self.assertEqual(text.cif.replace("zor76_", f"{name}_"), run.cif)

    def test_apid_input_errors_and_a_stopped_job(self):
        stopped = self.folder / "STOP.ZOR"
        stopped.write_text(STOPPED_DECK)
        errors = self.folder / "ERR.ZOR"
        errors.write_text(INPUT_ERROR_DECK)
        apid = self.copy(SOURCE / "tests" / "golden" / "apid.ZOR")
        for deck, status in ((apid, 0), (errors, 0), (stopped, 3)):
            with self.subTest(deck.name):
                expected_status, files, jobs = self.command_line_run(deck)
                self.assertEqual(expected_status, status)
                self.check_same(zor76.run_deck(deck, date=DATE), files, jobs, status)

        run = zor76.run_deck(INPUT_ERROR_DECK)
        self.assertEqual([j["status"] for j in run.jobs], ["input errors"])
        self.assertGreater(run.jobs[0]["errors"], 0)
        self.assertEqual(run.models, [])

        run = zor76.run_deck(STOPPED_DECK)
        self.assertEqual(run.exit_status, 3)
        self.assertEqual([j["status"] for j in run.jobs], ["refined", "stopped"])
        self.assertTrue(run.jobs[-1]["message"])
        self.assertEqual(len(run.models), 1)

        run = zor76.run_deck(apid, date=DATE)
        sets = [(j["job"], j["set"], j["sets"]) for j in run.jobs]
        self.assertEqual(sets[:3], [(1, 1, 3), (1, 2, 3), (1, 3, 3)])
        refined = [j for j in run.jobs if j["status"] == "refined"]
        self.assertEqual([(m.job, m.set) for m in run.models], [(j["job"], j["set"]) for j in refined])
        self.assertEqual([m.R for m in run.models], [j["R"] for j in refined])

    def test_write_leaves_the_files_of_a_command_line_run(self):
        for deck_file in (SOURCE / "examples" / "SOD.ZOR", SOURCE / "tests" / "golden" / "apid.ZOR"):
            with self.subTest(deck_file.name):
                by_program = self.folder / "program"
                by_module = self.folder / "module"
                by_program.mkdir()
                by_module.mkdir()
                shutil.copy(deck_file, by_program)
                shutil.copy(deck_file, by_module)
                self.assertEqual(program("--date", DATE, by_program / deck_file.name).returncode, 0)
                run = zor76.run_deck(by_module / deck_file.name, date=DATE, write=True)
                self.assertEqual(sorted(os.listdir(by_module)), sorted(os.listdir(by_program)))
                for name in os.listdir(by_program):
                    self.assertEqual((by_module / name).read_bytes(),
                                     (by_program / name).read_bytes(), name)
                stem = deck_file.stem
                self.assertEqual(run.listing, read(by_module / f"{stem}.OUT"))
                self.assertEqual(run.refined_deck, read(by_module / f"{stem}.NEW"))
                self.assertEqual(run.structure_file, read(by_module / f"{stem}.CNT"))
                self.assertTrue(run.cif and run.svg and run.jobs and run.models)
                shutil.rmtree(by_program)
                shutil.rmtree(by_module)

    def test_units_and_the_folder_of_the_deck(self):
        # FILES 9 reads its parameters from fort.9 of the deck's folder, or from a unit given.
        deck = self.copy(SOURCE / "tests" / "golden" / "later_run.ZOR")
        self.copy(SOURCE / "tests" / "golden" / "later_run.fort.9", "fort.9")
        status, files, jobs = self.command_line_run(deck)
        self.check_same(zor76.run_deck(deck, date=DATE), files, jobs, status)
        moved = self.folder / "parameters"
        os.rename(self.folder / "fort.9", moved)
        run = zor76.run_deck(deck, date=DATE, units={9: moved})
        self.assertEqual(run.listing, files[".OUT"])
        self.assertNotEqual(zor76.run_deck(deck, date=DATE).listing, files[".OUT"])

    def test_files_that_fail_raise_oserror_with_the_message_of_the_program(self):
        missing = self.folder / "MISSING.ZOR"
        with self.assertRaises(OSError) as raised:
            zor76.run_deck(missing)
        self.assertEqual(str(raised.exception), program(missing).stderr.strip())
        deck = self.copy(SOURCE / "examples" / "SOD.ZOR")
        (self.folder / "SOD.OUT").mkdir()
        with self.assertRaises(OSError) as raised:
            zor76.run_deck(deck, write=True)
        expected = program(deck).stderr.strip().splitlines()
        self.assertEqual(str(raised.exception), expected[-1])


class Arguments(unittest.TestCase):
    def test_wrong_types_and_values(self):
        deck = (SOURCE / "examples" / "SOD.ZOR").read_text()
        for call in (lambda: zor76.run_deck(b"TITLE"), lambda: zor76.run_deck(7),
                     lambda: zor76.run_deck(deck, date=9),
                     lambda: zor76.run_deck(deck, units=[(9, "x")]),
                     lambda: zor76.run_deck(deck, units={"9": "x"}),
                     lambda: zor76.run_deck(deck, write=1),
                     lambda: zor76.import_cif(3), lambda: zor76.import_cif("", bonds={"SI": "1"}),
                     lambda: zor76.refine_cif(None)):
            with self.assertRaises(TypeError):
                call()
        for call in (lambda: zor76.run_deck(deck, write=True),
                     lambda: zor76.run_deck(deck, date="1-1-27"),
                     lambda: zor76.run_deck(deck, units={12: "x"}),
                     lambda: zor76.import_cif("", bonds={"SI": 3.0})):
            with self.assertRaises(ValueError):
                call()


class Import(Folder):
    def test_every_sample_cif_as_zor76_import_takes_it(self):
        cases = [(p.name, {}) for p in sorted(DATABASE.glob("*.cif"))] + [("UTL.cif", {"SI": 1.605})]
        for name, bonds in cases:
            with self.subTest(name, bonds=bonds):
                cif = self.copy(DATABASE / name)
                out = self.folder / "out.ZOR"
                args = [a for el, length in bonds.items() for a in ("--bond", f"{el}={length}")]
                done = program("import", cif, "--output", out, *args)
                if done.returncode == 0:
                    expected = read(out)
                    out.unlink()
                    self.assertEqual(zor76.import_cif(cif, bonds=bonds or None), expected)
                    self.assertEqual(zor76.import_cif(cif.read_text(), bonds=bonds or None),
                                     expected)
                else:
                    with self.assertRaises(zor76.CifError) as raised:
                        zor76.import_cif(cif, bonds=bonds or None)
                    self.assertEqual("zor76 import: " + str(raised.exception),
                                     done.stderr.strip().splitlines()[-1])

    def test_sites_outside_the_framework(self):
        # A chloride ion in the sodalite cage: left out with a warning, or the CIF refused.
        cif = self.folder / "SODCL.cif"
        cif.write_text((SOURCE / "tests" / "data" / "cif" / "SOD.cif").read_text().rstrip() +
                       "\nCl1 Cl 0.0 0.0 0.0\n")
        out = self.folder / "out.ZOR"
        left_out = program("import", cif, "--output", out)
        self.assertEqual(left_out.returncode, 0)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(zor76.import_cif(cif), read(out))
        self.assertTrue(caught)
        self.assertEqual(["zor76 import: warning: " + str(w.message) for w in caught],
                         [line for line in left_out.stderr.splitlines() if "warning" in line])
        refused = program("import", cif, "--output", out, "--keep-all")
        self.assertEqual(refused.returncode, 1)
        with self.assertRaises(zor76.CifError) as raised:
            zor76.import_cif(cif, keep_all=True)
        self.assertEqual("zor76 import: " + str(raised.exception),
                         refused.stderr.strip().splitlines()[-1])

    def test_a_cif_that_cannot_become_a_deck(self):
        cif = self.copy(DATABASE / "ANO.cif")
        done = program("import", cif, "--output", self.folder / "out.ZOR")
        self.assertEqual(done.returncode, 1)
        with self.assertRaises(zor76.CifError) as raised:
            zor76.import_cif(cif)
        self.assertEqual("zor76 import: " + str(raised.exception), done.stderr.strip().splitlines()[-1])
        with self.assertRaises(zor76.CifError):
            zor76.refine_cif("data_x\n_cell_length_a 5\n")
        with self.assertRaises(zor76.CifError):
            zor76.import_cif(DATABASE / "ITH.cif", block="no_such_block")

    def test_refine_cif_is_the_import_and_a_run(self):
        for name in ("ITH.cif", "SOS.cif"):
            with self.subTest(name):
                cif = self.copy(DATABASE / name)
                deck = self.folder / (cif.stem + "_refined.ZOR")
                self.assertEqual(program("import", cif).returncode, 0)
                status, files, jobs = self.command_line_run(deck)
                run = zor76.refine_cif(cif, date=DATE)
                self.assertEqual(run.exit_status, status)
                self.assertEqual(run.listing, files[".OUT"])
                self.assertEqual(run.cif, files[".cif"])
                for job in jobs:
                    job["deck"] = None
                self.assertEqual(run.jobs, jobs)


class Models(unittest.TestCase):
    def test_model_values_follow_the_listing_and_the_cif(self):
        run = zor76.run_deck(SOURCE / "examples" / "SOD.ZOR")
        (model,) = run.models
        self.assertEqual((model.job, model.set, model.space_group), (1, None, 229))
        self.assertEqual(len(model.cell), 6)
        self.assertTrue(all(isinstance(v, float) for v in model.cell))
        self.assertAlmostEqual(model.cell[3], 90.0, places=4)
        self.assertEqual(model.R, run.jobs[0]["R"])
        self.assertEqual(model.SIGMA, run.jobs[0]["SIGMA"])
        self.assertEqual([s[:2] for s in model.sites], [("O1", "O"), ("T1", "SI")])
        for label, _, x, y, z in model.sites:
            self.assertIn(f"{label} ", model.cif)
        self.assertIn(f"_cell_length_a {model.cell[0]:.4f}", model.cif)
        self.assertEqual(model.cif.count("data_"), 1)
        without = zor76.run_deck(STOPPED_DECK).models[0]
        self.assertEqual(without.space_group, 229)

    def test_ase_and_pymatgen_read_the_model(self):
        for name in ("SOD", "LTA"):
            with self.subTest(name):
                model = zor76.run_deck(SOURCE / "examples" / f"{name}.ZOR").models[-1]
                atoms = model.to_ase()
                structure = model.to_pymatgen()
                self.assertEqual(len(atoms), len(structure))
                self.assertEqual(sorted(atoms.get_chemical_symbols()),
                                 sorted(str(s.specie) for s in structure))
                for got in (atoms.cell.cellpar(), structure.lattice.parameters):
                    for a, b in zip(got, model.cell):
                        self.assertAlmostEqual(a, b, places=3)
                # Sodalite: 12 T and 24 O atoms in the cell.
                if name == "SOD":
                    self.assertEqual(len(atoms), 36)

    def test_import_error_names_the_missing_package(self):
        model = zor76.run_deck(SOURCE / "examples" / "SOD.ZOR").models[0]
        for method, package, hidden in ((model.to_ase, "ase", ["ase", "ase.io"]),
                                        (model.to_pymatgen, "pymatgen",
                                         ["pymatgen", "pymatgen.io", "pymatgen.io.cif"])):
            kept = {m: sys.modules.get(m) for m in hidden}
            try:
                for m in hidden:
                    sys.modules[m] = None
                with self.assertRaises(ImportError) as raised:
                    method()
                self.assertIn(package, str(raised.exception))
            finally:
                for m, module in kept.items():
                    if module is None:
                        sys.modules.pop(m, None)
                    else:
                        sys.modules[m] = module


class Threads(unittest.TestCase):
    def test_eight_threads_give_the_results_of_runs_in_turn(self):
        decks = [SOURCE / "examples" / f"{n}.ZOR" for n in EXAMPLES] + [
            SOURCE / "tests" / "golden" / "apid.ZOR", STOPPED_DECK, INPUT_ERROR_DECK]

        decks += [DATABASE / "ITH.cif", DATABASE / "SOS.cif"]

        def outcome(deck):
            if str(deck).endswith(".cif"):
                run = zor76.refine_cif(deck, date=DATE)
            else:
                run = zor76.run_deck(deck, date=DATE)
            return (run.listing, run.refined_deck, run.structure_file, run.cif, run.svg,
                    run.jobs, [(m.cell, m.sites, m.R) for m in run.models], run.exit_status)

        in_turn = [outcome(d) for d in decks]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            for _ in range(3):
                self.assertEqual(list(pool.map(outcome, decks)), in_turn)

    def test_a_run_lets_other_threads_go_on(self):
        # A counter in another thread goes on while a run holds this one: the GIL is free.
        # With a long switch interval this thread keeps the GIL otherwise until it waits.
        import threading

        interval = sys.getswitchinterval()
        sys.setswitchinterval(0.5)
        self.addCleanup(sys.setswitchinterval, interval)
        counter = [0]
        stop = threading.Event()

        def count():
            while not stop.is_set():
                counter[0] += 1

        thread = threading.Thread(target=count)
        thread.start()
        try:
            deck = (SOURCE / "examples" / "MFI.ZOR").read_text()
            before = counter[0]
            zor76.run_deck(deck)
            during = counter[0] - before
        finally:
            stop.set()
            thread.join()
        self.assertGreater(during, 0)


if __name__ == "__main__":
    unittest.main()
