// The whole state of a refinement job: one statically sized record for the run.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>

#include "model/mat3.hpp"
#include "model/table.hpp"
#include "model/text.hpp"

namespace zor::model {

inline constexpr int MAX_ATOMS = 200;
inline constexpr int MAX_GENERATED = 150;
inline constexpr int MAX_DISTANCES = 400;
inline constexpr int MAX_VARIABLES = 300;
inline constexpr int MAX_TETCON = 40;
inline constexpr int MAX_BONDIS = 15;
inline constexpr int MAX_ATOM_TYPES = 20;
inline constexpr int TYPE_RADIX = 25;
inline constexpr int MAX_RESTRICTIONS = 35;
inline constexpr int MAX_TERMS = 20;
inline constexpr int MAX_RATIOS = 40;
inline constexpr int MAX_SYMSIG = 40;
inline constexpr int MAX_JOB_CARDS = 200;
inline constexpr int CODE_TEXT_LENGTH = 30;
inline constexpr int SYMMETRY_TEXT_LENGTH = 40;
// Packed normal matrix of MAX_VARIABLES: NV*(NV+3)/2 slots, the first NV a work row.
inline constexpr int MAX_PACKED = MAX_VARIABLES * (MAX_VARIABLES + 3) / 2;

// pi/180 as the single-precision constant used for every degree/radian conversion.
inline constexpr float DEG_TO_RAD = 0.017453292f;
inline constexpr float R_LIMIT_VALUE = 0.5f;
inline constexpr int DEFAULT_SEED = 12396758;
// The run's units: the deck, the refined deck (NFILEA until a FILES card moves it), the
// space-group file and the listing. The structure-plot file's unit, unlike the others, no
// card can move.
inline constexpr int INPUT_FILE_UNIT = 7;
inline constexpr int REFINED_DECK_UNIT = 8;
inline constexpr int SYMMETRY_FILE_UNIT = 10;
inline constexpr int LISTING_FILE_UNIT = 12;
inline constexpr int STRUCTURE_FILE_UNIT = 50;
// Lines on a listing page.
inline constexpr int LINE_LIMIT = 55;

// Coordinate and cell parameter status letters.
inline const Word STATUS_REFINED{"R"};
inline const Word STATUS_DEPENDENT{"D"};
inline const Word STATUS_INVARIANT{"I"};
inline const Word STATUS_RESTRICTED{"L"};

// connectivity_state: no TETCON or GENER card in the job; such a card was read and the
// distances of the connection table are still to be made; they have been made.
inline constexpr int CONNECTIVITY_NONE = 0;
inline constexpr int CONNECTIVITY_PENDING = 1;
inline constexpr int CONNECTIVITY_GENERATED = 2;

// refinement_state: cycling, converged, the final parameter listing, and the listing again
// after the model was translated.
inline constexpr int REFINEMENT_CYCLING = 0;
inline constexpr int REFINEMENT_CONVERGED = 1;
inline constexpr int REFINEMENT_FINAL = 2;
inline constexpr int REFINEMENT_FINAL_TRANSLATED = 3;

// The counters in columns 9 and 10 of a TETCON row (tetcon_neighbour), after its eight
// neighbour slots. While the symmetry generation fills the row they count the O and the T
// neighbours found; while the distances are built from it, the bonds that got a bond
// function and the slots taken.
inline constexpr std::size_t ROW_O_FOUND = 8;
inline constexpr std::size_t ROW_T_FOUND = 9;
inline constexpr std::size_t ROW_BONDS_WITH_FUNCTION = 8;
inline constexpr std::size_t ROW_SLOTS_TAKEN = 9;

using JobTitle = Text<72>;
using SymmetryText = Text<SYMMETRY_TEXT_LENGTH>;
// One 80-column input card.
using CardImage = Text<80>;

// ---- Symmetry generation ---------------------------------------------------------------
inline constexpr int MAX_SYMMETRY_OPERATORS = 48;
inline constexpr int MAX_LATTICE_TRANSLATIONS = 4;

// One operator of a space group: x'(i) = sum over j of rotation[i][j] * x(j) + translation[i].
struct SymmetryOperator {
    Mat3 rotation{};
    Vec3 translation{};
    std::array<Text<10>, 3> coded_text;  // the operator as listed, one field per coordinate
};

// The operators of one space group as the symmetry file gives them. Every operator is
// applied once (acentric) or twice, the second time followed by the inversion through the
// origin (centric), and then with every lattice translation, the first being (0, 0, 0).
struct SymmetrySet {
    int space_group = 0;
    int nsym = 0;
    Table<SymmetryOperator, MAX_SYMMETRY_OPERATORS> op;
    int centric_code = 1;  // 1 acentric, 2 centric: the number of passes
    int nlt = 1;
    Table<Vec3, MAX_LATTICE_TRANSLATIONS> lattice_translation;
};
// ---- end of symmetry generation -----------------------------------------------------------

// The normal matrix, packed: element (i, k), i <= k, at NV*i + k - i*(i-1)/2; with i = 0 the
// same formula names the work row of the inversion, slots 1..NV.
struct PackedSymmetric {
    int nv = 0;
    Table<float, MAX_PACKED, TableStart::as_allocated> slot;
    float& at(int i, int k) { return slot[nv * i + k - i * (i - 1) / 2]; }
    float at(int i, int k) const { return slot[nv * i + k - i * (i - 1) / 2]; }
    // Elements (i, k) to (i, nv) are consecutive slots: the row from (i, k), k <= nv, for the
    // loops that run along it. Both ends are checked against the table.
    float* row(int i, int k)
    {
        at(i, nv);
        return &at(i, k);
    }
};

// State of the RMARIN/RANMAR generator; it lives for the whole run.
struct RandomState {
    std::array<float, 97> u{};
    float c = 0.0f;
    float cd = 0.0f;
    float cm = 0.0f;
    int i97 = 0;
    int j97 = 0;
    bool initialised = false;
};

struct JobModel {
    // Units of the run.
    int input_unit = INPUT_FILE_UNIT;
    int listing_unit = LISTING_FILE_UNIT;
    int nfilea = REFINED_DECK_UNIT;

    // Control options of the ZOR-76 card; they carry over from job to job.
    int nr_mode = 0;
    int nr_start_cycle = 0;
    int diagonal_only = 0;
    int apid_sets = 0;
    int cycle_count = 0;
    int const_ratio_cycles = 0;
    int apid_cycles = 0;
    int refine_cell = 0;
    int start_cycle = 0;
    int start_apid_run = 0;
    int start_set = 0;
    int no_conv_test = 0;
    int variable_damping = 0;
    IVec3 translate_xyz{};
    int list_parameters = 0;
    int list_distances = 0;
    int matrix_list_mode = 0;
    int correlation_mode = 0;
    int deck_mode = 0;
    int current_set = 0;

    // Control factors of the FACTOR card, defaults restored every job.
    Vec3 damping{1.0f, 1.0f, 1.0f};
    int random_start = 0;
    int random_seed = 0;
    float conv_eps = 1.0E-4f;
    float linres_weight_factor = 1.0f;
    float range_weight_factor_sq = 1.0f;
    float correlation_test = 0.5f;

    // The METHOD card, cleared every job: how the cycles step (0 as ever, 1 Marquardt) and
    // how an APID set starts (0 random, 1 staged; starts_per_set 0 means one). Its card is
    // kept for the messages of the checks made when the job's input is complete.
    int method_present = 0;
    int step_rule = 0;
    int apid_start = 0;
    int starts_per_set = 0;
    CardImage method_card;
    // The Marquardt factor of the set being refined, and the start an APID set kept.
    float marquardt_lambda = 1.0E-3f;
    int kept_start = 0;

    // Angle ranges of the RANGES card, defaults restored every job.
    std::array<float, 5> angle_ranges{0.03f, 104.5f, 114.5f, 115.5f, 175.5f};

    // Symmetry generation parameters of the GENER card; they carry over.
    int space_group = 0;
    int symmetry_unit = SYMMETRY_FILE_UNIT;
    int gener_print = 0;

    JobTitle job_title;

    // Cell: a, b, c, then alpha, beta, gamma in radians.
    std::array<float, 6> cell{};
    std::array<Word, 6> cell_status{};
    std::array<Word, 6> cell_names{Word("A"), Word("B"), Word("C"),
                                   Word("ALFA"), Word("BETA"), Word("GAMA")};
    Word crystal_system;
    int crystal_class = 0;
    float deg_to_rad = DEG_TO_RAD;

    // Cell metric: the metric tensor rebuilt from every new cell, and the Cartesian frame,
    // plane spacings (100), (010), (001) and edge-length ranks of a, b, c (1 the longest)
    // that the symmetry generation prepares at its start.
    Mat3 metric_tensor{};
    Mat3 ortho_matrix{};
    Vec3 face_spacings{};
    IVec3 axis_order{};

    // Atoms: independent ones first, generated ones after them.
    int atom_count = 0;
    int generated_count = 0;
    int total_atoms = 0;
    Table<Label, MAX_ATOMS> atom_label;
    Table<Vec3, MAX_ATOMS> atom_xyz;
    Table<Vec3, MAX_ATOMS> atom_xyz_input;
    Table<std::array<Word, 3>, MAX_ATOMS> atom_status;
    Table<int, MAX_ATOMS> atom_type;
    Table<int, MAX_ATOMS> parent_atom;
    Table<int, MAX_ATOMS> coord_map_flag;
    Table<Mat3, MAX_ATOMS> coord_map;
    Table<Vec3, MAX_ATOMS> atom_shift;
    Table<SymmetryText, MAX_ATOMS> symmetry_text;

    // Generation records of SYMEQ cards and symmetry generation.
    int generation_count = 0;
    Table<int, MAX_GENERATED> gen_parent;
    Table<int, MAX_GENERATED> gen_atom;
    Table<Mat3, MAX_GENERATED> gr;
    Table<Vec3, MAX_GENERATED> gt;

    // Atom types, in order of first appearance.
    int atom_type_count = 0;
    Table<Word, MAX_ATOM_TYPES> atom_type_names;

    // Connectivity cards.
    int connectivity_state = 0;
    int bondis_present = 0;
    int bondis_count = 0;
    Table<std::array<float, 4>, MAX_BONDIS> bondis_coef;
    Table<Vec3, MAX_BONDIS> bondis_weight;
    Table<int, MAX_BONDIS> bondis_key;
    int tetcon_count = 0;
    Table<int, MAX_TETCON> tetcon_centre;
    Table<std::array<int, 10>, MAX_TETCON> tetcon_neighbour;

    // ---- Symmetry generation and the connection table it fills ----------------------
    // The space group last read from the symmetry file, the search radius of every atom
    // type slot, and per atom the T-atom flag and the number of images made from it.
    SymmetrySet symmetry_set;
    Table<float, MAX_ATOM_TYPES> search_radius;
    Table<int, MAX_ATOMS> tetrahedral_flag;
    Table<int, MAX_ATOMS> copy_count;
    // Connection-table columns beyond the TETCON slots, per row: the distance numbers of
    // the T-O bond of each slot, of the six O-O edges of slot pairs (1,2), (1,3), (1,4),
    // (2,3), (2,4), (3,4), of the outer bond T'-O and of T-T' of each slot, and the bond
    // function of each slot's T-O bond (slot m at index m - 1, as in tetcon_neighbour).
    Table<std::array<int, 4>, MAX_TETCON> row_bond_distance;
    Table<std::array<int, 6>, MAX_TETCON> row_edge_distance;
    Table<std::array<int, 4>, MAX_TETCON> row_outer_distance;
    Table<std::array<int, 4>, MAX_TETCON> row_tt_distance;
    Table<std::array<int, 4>, MAX_TETCON> row_bond_function;
    // ---- end of symmetry generation ---------------------------------------------------

    // Distance list.
    int connectivity_distances = 0;
    int distan_distances = 0;
    int distance_count = 0;
    Table<int, MAX_DISTANCES> dist_atom1;
    Table<int, MAX_DISTANCES> dist_atom2;
    Table<int, MAX_DISTANCES> dist_source1;
    Table<int, MAX_DISTANCES> dist_source2;
    Table<float, MAX_DISTANCES> dist_weight;
    Table<int, MAX_DISTANCES> dist_do;
    Table<int, MAX_DISTANCES> dist_symmetry;
    Table<int, MAX_DISTANCES> dist_state;
    float sum_wdo_sq = 0.0f;
    int equivalence_found = 0;
    int redefined_flag = 0;

    // Prescribed distances.
    int do_count = 0;
    Table<float, MAX_DISTANCES> do_value;
    Table<float, MAX_DISTANCES> do_reference;
    Table<float, MAX_DISTANCES> do_ratio;
    Table<int, MAX_DISTANCES> do_variable;
    int ndov = 0;
    Table<Word, MAX_DISTANCES> do_mark;

    int symsig_count = 0;
    Table<Mat3, MAX_SYMSIG> symsig;

    // Linear restrictions.
    int nlinres = 0;
    int nhard = 0;
    Table<float, MAX_RESTRICTIONS> r_weight;
    Table<int, MAX_RESTRICTIONS> r_hard;
    Table<int, MAX_RESTRICTIONS> r_terms;
    Table<float, MAX_RESTRICTIONS> r_constant;
    Table<Table<float, MAX_TERMS>, MAX_RESTRICTIONS> r_coef;
    Table<Table<int, MAX_TERMS>, MAX_RESTRICTIONS> r_code;
    Table<int, MAX_RESTRICTIONS> r_eliminated;
    // ---- Restrictions: kept beside the fields above --------------------------------------
    // The coordinate code of every term as read. r_code turns into variable numbers once the
    // input is complete; this copy still names the coordinate of a term that is no longer a
    // variable (a NOREF card after the LINRES card), so that the term can be listed.
    Table<Table<int, MAX_TERMS>, MAX_RESTRICTIONS> r_coord_code;
    // ---- end of restrictions ----------------------------------------------------------

    // Variables.
    Table<IVec3, MAX_ATOMS> var_of_coord;
    Table<int, MAX_VARIABLES> var_kind;
    Table<int, MAX_VARIABLES> var_atom;
    std::array<int, 6> cell_var_param{};
    int coord_var_count = 0;
    int cell_var_count = 0;
    int model_var_count = 0;
    int nv = 0;

    // Deck reader state of the job being read.
    int deck_finished = 0;
    int reading_unit = INPUT_FILE_UNIT;
    int title_page_done = 0;
    int linres_open = 0;
    int cycle_seen = 0;
    // Units that FILES cards rewound since the reader last read a card from a unit they do
    // not rewind (the deck, 9, 10), indexed by unit number + 99 (a FILES card's I3 field).
    std::bitset<1099> units_rewound;

    // ---- DISTAN card reader -------------------------------------------------------------
    // Kept from one DISTAN card to the next within a job: the distance last created or
    // matched, whose weight and prescribed value a card without them inherits, and the last
    // positive prescribed distance read.
    int last_distance = 0;
    float last_do = 0.0f;
    // ---- end of DISTAN card reader ------------------------------------------------------

    // Normal equations: matrix and vector of the cycle, the metric-tensor derivatives of a
    // refined cell, the computed distance D and residual r = DO - D of every distance, and
    // the agreement statistics of the current model.
    PackedSymmetric normal_matrix;
    Table<float, MAX_VARIABLES> normal_vector;
    std::array<Mat3, 6> cell_dg{};
    std::array<std::array<Mat3, 6>, 6> cell_d2g{};
    Table<float, MAX_DISTANCES> dist_computed;
    Table<float, MAX_DISTANCES> dist_residual;
    float sigma = 0.0f;
    float rho = 0.0f;

    // Marquardt steps: the normal matrix as built, before its diagonal is scaled and it is
    // inverted, for every try of the cycle and for the esds.
    PackedSymmetric kept_matrix;

    // Inversion: the pivot of every elimination step, for the eigenvalue listing.
    Table<float, MAX_VARIABLES> pivots;

    // Shifts of the cycle after the fixed damping (the convergence quantities), the model
    // before them, and the variable damping factor applied.
    Table<float, MAX_VARIABLES> shifts;
    Table<Vec3, MAX_ATOMS> x_old;
    std::array<float, 6> cell_old{};
    Table<float, MAX_DISTANCES> do_old;
    float lambda = 1.0f;
    float rho_before = 0.0f;
    // Set when a cycle's normal matrix or shifts were not all finite: the refinement of the
    // job or set ends.
    int refinement_diverged = 0;
    // Of the last normal equations: a diagonal element that is not finite, and the
    // distances that vanished while their DO is not zero.
    int matrix_not_finite = 0;
    int vanishing_distances = 0;

    // Random starting coordinates, and the cell every APID set of the job starts from (the
    // cell as the deck gave it), so that a set is not started from where an earlier one
    // diverged.
    RandomState random_state;
    std::array<float, 6> set_start_cell{};

    // Geometry after APID cycles: the prescribed value of every distance before the latest
    // update, the T-O-T' angle of every slot and the O-T-O angle of every slot pair (in
    // degrees, indexed as row_bond_distance and row_edge_distance).
    Table<float, MAX_DISTANCES> previous_do;
    Table<std::array<float, 4>, MAX_TETCON> bridge_angle;
    Table<std::array<float, 6>, MAX_TETCON> edge_angle;

    // Job counters and control.
    int fatal_errors = 0;
    int current_cycle = 0;
    int printed_cycle = 0;
    int refinement_state = REFINEMENT_CYCLING;
    int current_apid_cycle = 0;
    float r_limit = R_LIMIT_VALUE;
    float r_factor = 0.0f;

    // Listing pages.
    int page_number = 0;
    int line_count = 0;
    int line_limit = LINE_LIMIT;
    Text<9> page_date;
};

// First atom 1..count whose label equals `label`, or 0.
int find_label(const JobModel& m, const Label& label, int count);

// An atom's label as the listings show it; an empty slot (0) is blank.
std::string_view label_of(const JobModel& m, int atom);
// The type of an atom's deck atom: a generated atom goes by its parent's.
int parent_type(const JobModel& m, int atom);
// A type number's name; a number that no ATOM card gave is blank.
std::string_view type_name(const JobModel& m, int type);
// Oxygen is a type whose name starts with "O".
bool is_oxygen_name(const Word& name);
// A type an ATOM card gave, and an oxygen.
bool is_oxygen_type(const JobModel& m, int type);
// Some atom was made by the symmetry generation, which marks its atoms with an operator
// number where a SYMEQ card leaves its text.
bool symmetry_generated(const JobModel& m);

// Coordinate code 3*(k-1)+c of coordinate c (1..3) of independent atom k, and back.
int coord_code(int k, int c);
struct CoordRef {
    int atom;
    int coord;
};
CoordRef coord_of_code(int code);

// Clears what a new job must not inherit, the deck reader's state of the job included; it is
// the one place where a new job clears the model. Options, units and generation parameters
// stay.
void reset_job(JobModel& m);

}  // namespace zor::model
