import os
from typing import Any, Dict, List, Mapping, Optional, Tuple, Union

__version__: str

_Source = Union[str, os.PathLike[str]]
_Path = Union[str, os.PathLike[str]]

class CifError(ValueError): ...

class Model:
    cell: Tuple[float, float, float, float, float, float]
    space_group: Optional[int]
    sites: List[Tuple[str, str, float, float, float]]
    R: Optional[float]
    SIGMA: Optional[float]
    job: int
    set: Optional[int]
    cif: str
    def to_ase(self) -> Any: ...
    def to_pymatgen(self) -> Any: ...

class Run:
    listing: str
    refined_deck: str
    structure_file: str
    cif: str
    svg: str
    jobs: List[Dict[str, Any]]
    models: List[Model]
    exit_status: int

def run_deck(
    deck: _Source,
    *,
    date: Optional[str] = ...,
    symmetry_file: Optional[_Path] = ...,
    units: Optional[Mapping[int, _Path]] = ...,
    write: bool = ...,
) -> Run: ...
def import_cif(
    cif: _Source,
    *,
    block: Optional[str] = ...,
    bonds: Optional[Mapping[str, float]] = ...,
    keep_all: bool = ...,
) -> str: ...
def refine_cif(
    cif: _Source,
    *,
    block: Optional[str] = ...,
    bonds: Optional[Mapping[str, float]] = ...,
    keep_all: bool = ...,
    date: Optional[str] = ...,
    symmetry_file: Optional[_Path] = ...,
) -> Run: ...
