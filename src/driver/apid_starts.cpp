// Staged starts and the best of k starts of an APID set.
#include "driver/apid_starts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "geometry/metric_tensor.hpp"
#include "geometry/random_start.hpp"
#include "geometry/staged_start.hpp"
#include "io/layout.hpp"
#include "page/pages.hpp"
#include "page/program_stop.hpp"
#include "refine/marquardt.hpp"
#include "refine/shifts.hpp"
#include "refine/stage_cycles.hpp"

namespace zor::driver {
namespace {

using model::JobModel;

// The start, stage and name fields match those of STAGE_FAILED, so finished and diverged stages
// line up in the listing and differ only after the name.
const io::Layout STAGE_RECORD{"(' START',I3,'  STAGE',I2,'  ',A40,'R =',F13.8,'  CYCLES',I4)"};
const io::Layout STAGE_FAILED{"(' START',I3,'  STAGE',I2,'  ',A40,A)"};
const io::Layout STARTS_TITLE{"(/,' STARTS OF SET',I4,', R WITH THE CELL HELD',/)"};
const io::Layout START_ROW{"(' START',I3,'   R =',F13.8,A)"};
const io::Layout START_DROPPED{"(' START',I3,'   ',A)"};

// The most starts a METHOD card may ask for.
constexpr int MAX_STARTS = 20;

constexpr const char* T_ATOMS_STAGE = "T ATOMS AGAINST T-T DISTANCES";
constexpr const char* WHOLE_MODEL_STAGE = "O ATOMS PLACED, WHOLE MODEL, CELL HELD";
constexpr const char* HELD_STAGE = "WHOLE MODEL, CELL HELD";
constexpr const char* CELL_FREE_STAGE = "WHOLE MODEL, CELL FREE";

// A value no field holds prints as asterisks.
float shown(float x) { return std::isfinite(x) ? x : std::numeric_limits<float>::max(); }

// Fills the name on the right to the 40 columns of the A40 field. A name longer than that would be
// cut, so new stage names must fit; the longest one above has 38 characters.
std::string padded(const char* text)
{
    std::string s(text);
    s.resize(40, ' ');
    return s;
}

// The variables of the job as numbered, to hold some of them for a stage and return.
struct Numbering {
    // Variable number of each coordinate, with 0 for a coordinate that is not refined. var_kind (1
    // to 3 for the three coordinates) and var_atom lead back from a variable to its coordinate, so
    // the three tables must change together.
    model::Table<model::IVec3, model::MAX_ATOMS> var_of_coord;
    model::Table<int, model::MAX_VARIABLES> var_kind;
    model::Table<int, model::MAX_VARIABLES> var_atom;
    int coord_var_count, cell_var_count, model_var_count, nv, refine_cell;
    model::Table<model::Table<int, model::MAX_TERMS>, model::MAX_RESTRICTIONS> r_code;

    explicit Numbering(const JobModel& m)
        : coord_var_count(m.coord_var_count), cell_var_count(m.cell_var_count),
          model_var_count(m.model_var_count), nv(m.nv), refine_cell(m.refine_cell)
    {
        for (int k = 1; k <= m.atom_count; ++k)
            var_of_coord[k] = m.var_of_coord[k];
        for (int v = 1; v <= m.coord_var_count; ++v) {
            var_kind[v] = m.var_kind[v];
            var_atom[v] = m.var_atom[v];
        }
        for (int i = 1; i <= m.nlinres; ++i)
            r_code[i] = m.r_code[i];
    }

    // Puts back every entry that hold() can have changed, whichever way it was called. Calling it
    // when nothing is held is harmless, because it only copies the snapshot.
    void restore(JobModel& m) const
    {
        for (int k = 1; k <= m.atom_count; ++k)
            m.var_of_coord[k] = var_of_coord[k];
        for (int v = 1; v <= coord_var_count; ++v) {
            m.var_kind[v] = var_kind[v];
            m.var_atom[v] = var_atom[v];
        }
        for (int i = 1; i <= m.nlinres; ++i)
            m.r_code[i] = r_code[i];
        m.coord_var_count = coord_var_count;
        m.cell_var_count = cell_var_count;
        m.model_var_count = model_var_count;
        m.nv = nv;
        m.refine_cell = refine_cell;
    }

    // The cell and, unless `all_atoms`, every coordinate of an atom that is not a T atom
    // held: they are no variables while the stage runs.
    void hold(JobModel& m, bool all_atoms) const
    {
        // Old variable number to new one, 0 for a held variable. With variables 1-3 on a T atom,
        // 4-6 on the next atom, which is held, and 7 on a third atom that is a T atom, 7 becomes
        // 4, 4-6 become 0 and nv becomes 4.
        model::Table<int, model::MAX_VARIABLES> renumbered;
        int j = 0;
        for (int k = 1; k <= m.atom_count; ++k) {
            const bool kept = all_atoms || geometry::is_tetrahedral_centre(m, k);
            for (int c = 0; c < 3; ++c) {
                // Read from the snapshot, not from the model, whose entry is overwritten on the
                // next line.
                const int v = var_of_coord[k][c];
                m.var_of_coord[k][c] = 0;
                if (v == 0)
                    continue;
                renumbered[v] = 0;
                if (!kept)
                    continue;
                ++j;
                m.var_of_coord[k][c] = j;
                m.var_kind[j] = c + 1;
                m.var_atom[j] = k;
                renumbered[v] = j;
            }
        }
        // The eliminated term of a hard restriction names its coordinate, the others their
        // variables.
        for (int i = 1; i <= m.nlinres; ++i)
            for (int t = 1; t <= m.r_terms[i]; ++t) {
                // Codes outside the coordinate variables stay as they are. A term whose variable
                // is held gets 0, so it no longer points at a number that now belongs to another
                // coordinate.
                const int v = r_code[i][t];
                if (t != m.r_eliminated[i] && v >= 1 && v <= coord_var_count)
                    m.r_code[i][t] = renumbered[v];
            }
        m.coord_var_count = j;
        m.cell_var_count = 0;
        m.model_var_count = j;
        // Ends the variables at the last kept coordinate, so whatever was numbered after the
        // coordinates is left out too, not just the cell.
        m.nv = j;
        m.refine_cell = 0;
    }
};

// The distance list, to refine against the T-T distances alone and return.
struct DistanceList {
    // count and sum_wdo_sq belong to the full list. dov holds the index of a prescribed value in
    // do_value, not the distance itself.
    int count;
    float sum_wdo_sq;
    model::Table<int, model::MAX_DISTANCES> atom1, atom2, source1, source2, dov, symmetry;
    model::Table<float, model::MAX_DISTANCES> weight;

    explicit DistanceList(const JobModel& m) : count(m.distance_count), sum_wdo_sq(m.sum_wdo_sq)
    {
        for (int k = 1; k <= count; ++k)
            copy(m, k, *this, k);
    }

    static void copy(const JobModel& m, int from, DistanceList& to, int k)
    {
        to.atom1[k] = m.dist_atom1[from];
        to.atom2[k] = m.dist_atom2[from];
        to.source1[k] = m.dist_source1[from];
        to.source2[k] = m.dist_source2[from];
        to.dov[k] = m.dist_do[from];
        to.symmetry[k] = m.dist_symmetry[from];
        to.weight[k] = m.dist_weight[from];
    }

    void put(JobModel& m, int from, int k) const
    {
        m.dist_atom1[k] = atom1[from];
        m.dist_atom2[k] = atom2[from];
        m.dist_source1[k] = source1[from];
        m.dist_source2[k] = source2[from];
        m.dist_do[k] = dov[from];
        m.dist_symmetry[k] = symmetry[from];
        m.dist_weight[k] = weight[from];
    }

    void restore(JobModel& m) const
    {
        for (int k = 1; k <= count; ++k)
            put(m, k, k);
        m.distance_count = count;
        m.sum_wdo_sq = sum_wdo_sq;
    }

    // Only the T-T distances of the connection table; false when it has none.
    bool keep_tt(JobModel& m) const
    {
        // Marks rather than a list: a distance named by several rows of the table is still taken
        // once, and entries outside 1..count are passed over.
        model::Table<int, model::MAX_DISTANCES> tt;
        for (int k = 1; k <= count; ++k)
            tt[k] = 0;
        for (int t = 1; t <= m.tetcon_count; ++t)
            for (int h : m.row_tt_distance[t])
                if (h >= 1 && h <= count)
                    tt[h] = 1;
        int n = 0;
        float sum = 0.0f;
        for (int k = 1; k <= count; ++k) {
            if (tt[k] == 0)
                continue;
            // Moves the marked distances to the front of the model's list, reading from the
            // snapshot so that no entry is lost. If 2 and 5 of five are marked, they become 1 and
            // 2. The connection table keeps its numbers for the full list, which fit again only
            // after restore().
            put(m, k, ++n);
            const float d = m.do_value[dov[k]];
            // The sum must cover the same distances as the shortened list. Weights 2 and 1 with
            // values 3.0 and 2.0 give 18 + 4 = 22.
            sum = sum + weight[k] * (d * d);
        }
        // Nothing in the model has been changed at this point, so the caller has nothing to
        // restore.
        if (n == 0)
            return false;
        m.distance_count = n;
        m.sum_wdo_sq = sum;
        return true;
    }
};

// The default value stands for a diverged start; r has a meaning only when ok is set.
struct StartResult {
    bool ok = false;
    float r = 0.0f;
};

// The two snapshots are taken on construction, so the model must then hold its full numbering and
// distance list. m_ is declared before them because their initializers read it.
class SetStart {
public:
    explicit SetStart(Run& run) : run_(run), m_(run.model), numbering_(m_), distances_(m_) {}

    bool run();

private:
    void stage_record(int start, int stage, const char* what, const refine::StageEnd& end)
    {
        if (end.diverged)
            page::write_then_check(run_, 1, STAGE_FAILED, start, stage, padded(what), "DIVERGED");
        else
            page::write_then_check(run_, 1, STAGE_RECORD, start, stage, padded(what), shown(end.r),
                                   end.cycles);
    }
    // The start's refinement with the cell held, from the coordinates it was drawn with.
    StartResult held_start(int start);
    // Gives each start the same initial damping and clears the divergence flag, so that one
    // start's failure does not carry over into the next.
    void reset_cycles()
    {
        m_.current_cycle = 0;
        m_.refinement_state = model::REFINEMENT_CYCLING;
        m_.refinement_diverged = 0;
        m_.marquardt_lambda = refine::MARQUARDT_START;
    }
    // The metric tensor is derived from the cell and has to be rebuilt whenever the cell is put
    // back.
    void deck_cell()
    {
        m_.cell = m_.set_start_cell;
        geometry::build_metric_tensor(m_);
    }

    Run& run_;
    JobModel& m_;
    const Numbering numbering_;
    const DistanceList distances_;
};

StartResult SetStart::held_start(int start)
{
    deck_cell();
    const bool staged = m_.apid_start == 1;
    int stage = 1;
    if (staged) {
        // Without T-T distances the first stage is skipped and not listed, yet the next one is
        // still numbered 2.
        if (distances_.keep_tt(m_)) {
            numbering_.hold(m_, false);
            const refine::StageEnd tt = refine::stage_cycles(run_);
            // Both are restored before the outcome is looked at, so a diverged stage also leaves
            // the full model behind.
            numbering_.restore(m_);
            distances_.restore(m_);
            stage_record(start, stage, T_ATOMS_STAGE, tt);
            if (tt.diverged)
                return {};
        }
        ++stage;
        // The T atoms have moved, so the oxygens are placed anew from them; the coordinates fixed
        // by restrictions are then brought into line before the whole model is refined.
        geometry::place_oxygens(m_);
        refine::update_dependent_coordinates(m_);
    }
    numbering_.hold(m_, true);
    const refine::StageEnd whole = refine::stage_cycles(run_);
    numbering_.restore(m_);
    // An unstaged start among several has this single stage, and its R appears in the table of
    // starts instead.
    if (staged || m_.starts_per_set <= 1)
        stage_record(start, stage, staged ? WHOLE_MODEL_STAGE : HELD_STAGE, whole);
    if (whole.diverged)
        return {};
    return {true, whole.r};
}

// Refines each start with the cell held, keeps the one with the lowest R and then, if the cell is
// refined, frees it for that start alone. Returns false on divergence.
bool SetStart::run()
{
    // Zero or less counts as one start. The number must not exceed MAX_STARTS, because rows is
    // indexed by it.
    const int starts = std::max(1, m_.starts_per_set);
    // The model of the best start so far, and its R.
    model::Table<model::Vec3, model::MAX_ATOMS> best_xyz;
    model::Table<float, model::MAX_RESTRICTIONS> best_constant;
    int best = 0;
    float best_r = 0.0f;
    std::exception_ptr last_stop;
    struct Row {
        bool ok;
        bool stopped;
        float r;
    };
    std::array<Row, MAX_STARTS + 1> rows{};

    for (int start = 1; start <= starts; ++start) {
        // The first start uses the coordinates the model already holds; later ones are drawn at
        // random, in the starting cell.
        if (start > 1) {
            deck_cell();
            geometry::draw_random_coordinates(m_);
            if (m_.nlinres > 0)
                refine::update_dependent_coordinates(m_);
        }
        reset_cycles();
        StartResult result;
        try {
            result = held_start(start);
            // Forgets an earlier stop once a later start returns, even a diverged one.
            last_stop = nullptr;
        } catch (const page::ProgramStop&) {
            // The exception may have left either stage half way, so both snapshots are put back
            // before the next start.
            numbering_.restore(m_);
            distances_.restore(m_);
            last_stop = std::current_exception();
            rows[static_cast<std::size_t>(start)] = {false, true, 0.0f};
            continue;
        }
        rows[static_cast<std::size_t>(start)] = {result.ok, false, result.r};
        // On equal R the earlier start stays. With R 0.08, a divergence, 0.05 and 0.05, start 3 is
        // kept.
        if (!result.ok || (best != 0 && !(result.r < best_r)))
            continue;
        best = start;
        best_r = result.r;
        for (int n = 1; n <= m_.total_atoms; ++n)
            best_xyz[n] = m_.atom_xyz[n];
        // The constants are saved with the coordinates so that both come from the same start.
        for (int i = 1; i <= m_.nlinres; ++i)
            best_constant[i] = m_.r_constant[i];
    }

    if (starts > 1) {
        page::write_then_check(run_, 3, STARTS_TITLE, m_.current_set);
        for (int start = 1; start <= starts; ++start) {
            const Row& row = rows[static_cast<std::size_t>(start)];
            if (row.ok)
                page::write_then_check(run_, 1, START_ROW, start, shown(row.r),
                                       start == best ? "   KEPT" : "");
            else
                page::write_then_check(run_, 1, START_DROPPED, start,
                                       row.stopped ? "STOPPED" : "DIVERGED");
        }
    }
    reset_cycles();
    if (best == 0) {
        // Reached only when no start succeeded: the stop is passed on if the last start ended in
        // one, otherwise the set counts as diverged.
        if (last_stop)
            std::rethrow_exception(last_stop);
        m_.refinement_diverged = 1;
        return false;
    }
    m_.kept_start = best;
    // The model still holds the last start run, which need not be the best one.
    deck_cell();
    for (int n = 1; n <= m_.total_atoms; ++n)
        m_.atom_xyz[n] = best_xyz[n];
    for (int i = 1; i <= m_.nlinres; ++i)
        m_.r_constant[i] = best_constant[i];

    // Runs with the full numbering, cell variables included, since every hold has been undone.
    if (m_.refine_cell == 1 && m_.cell_var_count > 0) {
        const refine::StageEnd free = refine::stage_cycles(run_);
        stage_record(best, m_.apid_start == 1 ? 3 : 2, CELL_FREE_STAGE, free);
        reset_cycles();
        if (free.diverged) {
            // Set again here because reset_cycles() has just cleared it.
            m_.refinement_diverged = 1;
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns true with start 1 as the kept one when there is nothing to stage or choose. False means
// that the refinement diverged; a program stop can also pass through to the caller.
bool start_apid_set(Run& run)
{
    model::JobModel& m = run.model;
    m.kept_start = 1;
    if (m.apid_sets <= 0 || (m.apid_start == 0 && m.starts_per_set <= 1))
        return true;
    SetStart start(run);
    return start.run();
}

}  // namespace zor::driver
