"""Distance least-squares refinement of crystal structures, in memory.

The functions run the same engine as the ``zor76`` program. An ``os.PathLike`` argument is a
file; a ``str`` is the text itself. A run happens in memory, releases the GIL while it runs
and shares nothing with another run, so threads may run decks at once.

    >>> import pathlib, zor76
    >>> run = zor76.run_deck(pathlib.Path("examples/SOD.ZOR"))
    >>> run.jobs[-1]["status"], run.models[-1].R
"""

from __future__ import annotations

import json
import os
import warnings
from typing import Dict, List, Mapping, Optional, Tuple

from . import _engine

__all__ = ["run_deck", "import_cif", "refine_cif", "Run", "Model", "CifError", "__version__"]
__version__ = _engine.VERSION

_PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__))
_SPACE_GROUP_FILE = os.path.join(_PACKAGE_FOLDER, "space_groups.dat")
# The experiment name of a deck given as text: it names the CIF blocks and the picture.
_TEXT_DECK_NAME = "zor76"


class CifError(ValueError):
    """A CIF that cannot become a deck; the message is the one ``zor76 import`` gives."""


class Model:
    """A final model of a run: a job, or a set of an APID job, at its final listing.

    ``cell`` holds a, b, c in A and alpha, beta, gamma in degrees; ``space_group`` is the
    number of the GENER card's group, ``None`` when no symmetry was generated from one;
    ``sites`` are the deck's atoms as (label, type, x, y, z) in fractions of the cell;
    ``R`` and ``SIGMA`` the agreement factor and the standard deviation of the last cycle;
    ``job`` the job's place in the deck and ``set`` its APID set (``None`` outside APID runs).
    ``cif`` is the model's data block as ``--cif`` writes it.
    """

    __slots__ = ("cell", "space_group", "sites", "R", "SIGMA", "job", "set", "cif")

    def __init__(self, values: dict):
        self.cell: Tuple[float, float, float, float, float, float] = tuple(values["cell"])
        self.space_group: Optional[int] = values["space_group"]
        self.sites: List[Tuple[str, str, float, float, float]] = [tuple(s) for s in values["sites"]]
        self.R: Optional[float] = values["R"]
        self.SIGMA: Optional[float] = values["SIGMA"]
        self.job: int = values["job"]
        self.set: Optional[int] = values["set"]
        self.cif: str = values["cif"]

    def __repr__(self) -> str:
        where = f"job {self.job}" + (f" set {self.set}" if self.set is not None else "")
        return f"<zor76.Model {where}: {len(self.sites)} sites, R={self.R:.6g}>"

    def to_ase(self):
        """The model as an ``ase.Atoms``, read by ASE's CIF reader from the model's block
        (the symmetry is ASE's). Raises ``ImportError`` when ASE cannot be imported."""
        try:
            import ase.io
        except ImportError as e:
            raise ImportError("to_ase needs the package ase") from e
        import io

        return ase.io.read(io.StringIO(self.cif), format="cif")

    def to_pymatgen(self):
        """The model as a ``pymatgen.core.Structure``, read by pymatgen's CIF reader from the
        model's block (the symmetry is pymatgen's). Raises ``ImportError`` when pymatgen
        cannot be imported."""
        try:
            from pymatgen.io.cif import CifParser
        except ImportError as e:
            raise ImportError("to_pymatgen needs the package pymatgen") from e
        with warnings.catch_warnings():
            # The restraint loop and the refinement items are no structure data to it.
            warnings.simplefilter("ignore")
            # The readers' names of older and newer pymatgen releases.
            parser = getattr(CifParser, "from_str", None) or CifParser.from_string
            reader = parser(self.cif)
            parse = getattr(reader, "parse_structures", None) or reader.get_structures
            structures = parse(primitive=False)
        return structures[0]


class Run:
    """What a run of a deck left: the texts of its files and outputs, and its results.

    ``listing``, ``refined_deck`` and ``structure_file`` are the texts of ``<name>.OUT``,
    ``<name>.NEW`` and ``<name>.CNT``; ``cif`` and ``svg`` those of the ``--cif`` and
    ``--svg`` outputs. ``jobs`` holds one dict per job or APID set, with the keys and values
    of the ``--summary`` lines; ``models`` one ``Model`` per final model; ``exit_status`` is
    0, or 3 when the program was stopped.
    """

    __slots__ = ("listing", "refined_deck", "structure_file", "cif", "svg", "jobs", "models",
                 "exit_status")

    def __init__(self, values: dict, deck: Optional[str]):
        self.listing: str = values["listing"]
        self.refined_deck: str = values["refined_deck"]
        self.structure_file: str = values["structure_file"]
        self.cif: str = values["cif"]
        self.svg: str = values["svg"]
        self.jobs: List[dict] = []
        for line in values["summary_lines"]:
            job = json.loads(line)
            job["deck"] = deck
            self.jobs.append(job)
        self.models: List[Model] = [Model(m) for m in values["models"]]
        # R and SIGMA as the summary of the model's job or set gives them (None where the
        # listing shows none).
        ends = {(j["job"], j["set"]): j for j in self.jobs if j["status"] == "refined"}
        for model in self.models:
            end = ends.get((model.job, model.set))
            if end is not None:
                model.R, model.SIGMA = end["R"], end["SIGMA"]
        self.exit_status: int = values["exit_status"]

    def __repr__(self) -> str:
        return (f"<zor76.Run: {len(self.jobs)} jobs or sets, {len(self.models)} models, "
                f"exit status {self.exit_status}>")


def _text(name: str, value) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    return value


def _optional_text(name: str, value) -> str:
    return "" if value is None else _text(name, value)


def _optional_path(name: str, value) -> str:
    if value is None:
        return ""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a path, not {type(value).__name__}")
    return os.fsdecode(os.fspath(value))


def _source(name: str, value) -> Tuple[str, str]:
    """(text, path) of an argument that is a text or a file."""
    if isinstance(value, os.PathLike):
        return "", os.fsdecode(os.fspath(value))
    if isinstance(value, str):
        return value, ""
    raise TypeError(f"{name} must be a str (the text) or an os.PathLike (a file), "
                    f"not {type(value).__name__}")


def _cards(text: str) -> List[str]:
    # Records end with LF, CR LF or CR, as in a file; a last line may lack its end.
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def _run(cards: List[str], path: str, name: str, folder: str, date, symmetry_file, units,
         write: bool, deck: Optional[str]) -> Run:
    date = _optional_text("date", date)
    if date and len(date) != 9:
        raise ValueError('date takes a text of 9 characters, e.g. " 1-JAN-27"')
    connected = []
    if units is not None:
        if not isinstance(units, Mapping):
            raise TypeError(f"units must be a dict, not {type(units).__name__}")
        for n, unit_path in units.items():
            if not isinstance(n, int) or isinstance(n, bool):
                raise TypeError(f"a unit number must be an int, not {type(n).__name__}")
            if not 1 <= n <= 999:
                raise ValueError("a unit number runs from 1 to 999")
            if n in (7, 8, 12, 50):
                raise ValueError(f"unit {n}: the run opens unit {n} itself")
            connected.append((n, _optional_path("units", unit_path)))
    values = _engine.run_deck(cards, path, name, folder, date,
                              _optional_path("symmetry_file", symmetry_file), _SPACE_GROUP_FILE,
                              connected, write)
    if values["exit_status"] == 1:
        messages = [line for line in values["console"] if line.startswith("zor76: ")]
        raise OSError(messages[-1] if messages else "zor76: a file of the run failed")
    return Run(values, deck)


def run_deck(deck, *, date: Optional[str] = None, symmetry_file=None,
             units: Optional[Dict[int, os.PathLike]] = None, write: bool = False) -> Run:
    """Runs every job of a deck and returns the ``Run``.

    ``deck`` is the deck's text (a ``str``) or a deck file (an ``os.PathLike``). As on the
    command line, a file's experiment name is its name up to the first ".", the deck that
    runs is ``<name>.ZOR`` in its folder, and that folder supplies ``fort.N`` for units that
    nothing connected; for a text deck the current folder does. ``date`` (9 characters)
    goes into every page header in place of today's, ``symmetry_file`` is the space-group
    file (unit 10) and ``units`` maps unit numbers to files, as ``--date``,
    ``--symmetry-file`` and ``--unit``.

    Nothing is written unless ``write`` is true; then the run writes ``<name>.OUT``,
    ``<name>.NEW`` and ``<name>.CNT`` beside the deck file, as the command line does
    (``ValueError`` for a text deck). A file that cannot be read or written raises
    ``OSError`` with the command line's message. Input errors of a deck are no exceptions:
    the listing and ``jobs`` report them.
    """
    text, path = _source("deck", deck)
    if not isinstance(write, bool):
        raise TypeError(f"write must be a bool, not {type(write).__name__}")
    if write and not path:
        raise ValueError("write=True needs a deck file: a text deck has no name")
    return _run(_cards(text) if not path else [], path, _TEXT_DECK_NAME, ".", date,
                symmetry_file, units, write, path or None)


def _import(cif, block, bonds, keep_all) -> Tuple[List[str], str]:
    text, path = _source("cif", cif)
    block = _optional_text("block", block)
    if not isinstance(keep_all, bool):
        raise TypeError(f"keep_all must be a bool, not {type(keep_all).__name__}")
    pairs = []
    if bonds is not None:
        if not isinstance(bonds, Mapping):
            raise TypeError(f"bonds must be a dict, not {type(bonds).__name__}")
        for element, length in bonds.items():
            _text("a bond's element", element)
            if not isinstance(length, (int, float)) or isinstance(length, bool):
                raise TypeError(f"a bond length must be a number, not {type(length).__name__}")
            if not 0 < length < 2.65 or not element:
                raise ValueError("bonds take an element and a T-O length in A below 2.65")
            pairs.append((element, float(length)))
    cards, messages, error = _engine.import_cif(text, path, block, pairs, keep_all,
                                                _SPACE_GROUP_FILE)
    for message in messages:
        warnings.warn(message, UserWarning, stacklevel=3)
    if error:
        raise CifError(error)
    return cards, path


def import_cif(cif, *, block: Optional[str] = None, bonds: Optional[Dict[str, float]] = None,
               keep_all: bool = False) -> str:
    """The deck that ``zor76 import`` writes for a CIF (records ending in CR LF).

    ``cif`` is the CIF's text or a CIF file; ``block`` names its data block (by default the
    only block with atom sites), ``bonds`` maps an element to its T-O length in A, as
    ``--bond``, and ``keep_all`` refuses the CIF rather than leave out the sites that are not
    part of the framework, as ``--keep-all``. The import's warnings are Python warnings; a CIF that cannot become a deck
    raises ``CifError`` with the message of the command line.
    """
    cards, _ = _import(cif, block, bonds, keep_all)
    return "".join(card + "\r\n" for card in cards)


def refine_cif(cif, *, block: Optional[str] = None, bonds: Optional[Dict[str, float]] = None,
               keep_all: bool = False, date: Optional[str] = None, symmetry_file=None) -> Run:
    """Imports a CIF as ``import_cif`` does and runs the deck in memory, as ``run_deck`` runs
    a text deck. The experiment name is that of the deck ``zor76 import`` would write
    (``<name>_refined`` for ``<name>.cif``), and the CIF's folder supplies ``fort.N``.
    """
    cards, path = _import(cif, block, bonds, keep_all)
    name, folder = _TEXT_DECK_NAME, "."
    if path:
        name = (os.path.basename(path).split(".", 1)[0] or "IMPORT") + "_refined"
        folder = os.path.dirname(path) or "."
    return _run(cards, "", name, folder, date, symmetry_file, None, False, None)
