// Label search and names, coordinate codes and the per-job reset of the job model.
#include "model/job_model.hpp"

#include <algorithm>

namespace zor::model {

int find_label(const JobModel& m, const Label& label, int count)
{
    for (int n = 1; n <= count; ++n)
        if (m.atom_label[n] == label)
            return n;
    return 0;
}

std::string_view label_of(const JobModel& m, int atom)
{
    static const Label BLANK;
    return atom == 0 ? BLANK.view() : m.atom_label[atom].view();
}

int parent_type(const JobModel& m, int atom) { return m.atom_type[m.parent_atom[atom]]; }

std::string_view type_name(const JobModel& m, int type)
{
    static const Word BLANK;
    if (type < 1 || type > m.atom_type_count)
        return BLANK.view();
    return m.atom_type_names[type].view();
}

bool is_oxygen_name(const Word& name) { return name[0] == 'O'; }

bool is_oxygen_type(const JobModel& m, int type)
{
    return type >= 1 && type <= m.atom_type_count && is_oxygen_name(m.atom_type_names[type]);
}

bool symmetry_generated(const JobModel& m)
{
    const int count = std::clamp(m.generation_count, 0, MAX_GENERATED);
    for (int g = 1; g <= count; ++g) {
        const int atom = m.gen_atom[g];
        if (atom < 1 || atom > MAX_ATOMS)
            continue;
        const std::string_view text = m.symmetry_text[atom].view();
        if (text.find(',') == std::string_view::npos && !trimmed(text).empty())
            return true;
    }
    return false;
}

int coord_code(int k, int c) { return 3 * (k - 1) + c; }

CoordRef coord_of_code(int code)
{
    int c = code % 3;
    if (c == 0)
        c = 3;
    return {(code - c) / 3 + 1, c};
}

void reset_job(JobModel& m)
{
    m.apid_sets = 0;
    m.bondis_present = 0;
    m.bondis_count = 0;
    m.tetcon_count = 0;
    m.connectivity_state = CONNECTIVITY_NONE;
    m.fatal_errors = 0;
    m.crystal_class = 0;
    m.redefined_flag = 0;

    m.atom_count = 0;
    m.generated_count = 0;
    m.total_atoms = 0;
    m.generation_count = 0;
    m.atom_type_count = 0;
    m.connectivity_distances = 0;
    m.distan_distances = 0;
    m.distance_count = 0;
    m.do_count = 0;
    m.ndov = 0;
    m.nlinres = 0;
    m.nhard = 0;
    m.symsig_count = 0;
    m.sum_wdo_sq = 0.0f;
    m.last_distance = 0;
    m.last_do = 0.0f;
    m.page_number = 0;

    m.damping = {1.0f, 1.0f, 1.0f};
    m.random_start = 0;
    m.conv_eps = 1.0E-4f;
    m.linres_weight_factor = 1.0f;
    m.range_weight_factor_sq = 1.0f;
    m.correlation_test = 0.5f;
    m.method_present = 0;
    m.step_rule = 0;
    m.apid_start = 0;
    m.starts_per_set = 0;
    m.kept_start = 0;
    m.angle_ranges = {0.03f, 104.5f, 114.5f, 115.5f, 175.5f};
    m.deg_to_rad = DEG_TO_RAD;
    m.job_title = JobTitle();
    m.do_mark.fill(Word());
    // The eigenvalue listing shows no pivot of an earlier job.
    m.pivots.fill(0.0f);

    // The deck reader starts the job on the deck's own unit.
    m.reading_unit = m.input_unit;
    m.title_page_done = 0;
    m.linres_open = 0;
    m.cycle_seen = 0;
    m.units_rewound.reset();
    // Every job starts before its first set, also one read after a job given up for its
    // errors in the same call: that job may have counted its first set already.
    m.current_set = 0;
}

}  // namespace zor::model
