// The connection table of tetrahedra as the symmetry search fills and completes it.
//
// A row, as a TETCON card gives it:  centre | O1 O2 O3 O4 | T'1 T'2 T'3 T'4 | nO nT
// (columns 1-4, 5-8, 9 and 10); T'm is the T atom across the O atom of slot m.
#include "geometry/connectivity.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "io/layout.hpp"
#include "page/pages.hpp"

namespace zor::geometry {
namespace {

using model::JobModel;
using model::Vec3;

const io::Layout CONNECTION_ERROR{
    "(/,/,'***',' ERROR IN SETTING UP OF CONNECTION TABLE FOR ','ATOM ',A6,/,"
    "' ICON - ARRAY = ',9A7,2I5)"};
const io::Layout CONNECTION_HEADING{"(/,/,' CONNECTIVITY ARRAYS (AS ON TETCON CARDS)',/)"};
const io::Layout CONNECTION_ROW{"(TR1,9A7,2I5)"};

using model::label_of;

std::vector<std::string_view> row_labels(const JobModel& m, int t)
{
    std::vector<std::string_view> labels{label_of(m, m.tetcon_centre[t])};
    for (int c = 0; c < 8; ++c)
        labels.push_back(label_of(m, m.tetcon_neighbour[t][static_cast<std::size_t>(c)]));
    return labels;
}

float cartesian_distance_sq(const JobModel& m, int a, int b)
{
    const Vec3 d = model::difference(m.atom_xyz[a], m.atom_xyz[b]);
    return model::frame_length_sq(m.ortho_matrix, d);
}

}  // namespace

void record_connection(JobModel& m, SlotDistances& d2, int t, int atom, float dsq,
                       NeighbourKind kind)
{
    std::array<int, 10>& row = m.tetcon_neighbour[t];
    std::array<float, 8>& dist = d2[t];
    const std::size_t first = kind == NeighbourKind::oxygen ? 0 : 4;
    int& count = row[kind == NeighbourKind::oxygen ? model::ROW_O_FOUND : model::ROW_T_FOUND];

    for (int s = 0; s < count; ++s)
        if (row[first + static_cast<std::size_t>(s)] == atom)
            return;
    if (count < 4) {
        row[first + static_cast<std::size_t>(count)] = atom;
        dist[first + static_cast<std::size_t>(count)] = dsq;
        ++count;
        return;
    }
    // The carried entry grows at every exchange, so what leaves the last slot is the
    // farthest of the five; an equal distance displaces the one already kept.
    int carried_atom = atom;
    float carried_dsq = dsq;
    for (std::size_t s = first; s < first + 4; ++s) {
        if (dist[s] >= carried_dsq) {
            std::swap(row[s], carried_atom);
            std::swap(dist[s], carried_dsq);
        }
    }
}

void complete_connection_table(Run& run)
{
    JobModel& m = run.model;
    const bool print = m.gener_print != 0;
    if (print)
        for (const std::string& r : io::format_records(CONNECTION_HEADING))
            run.console.line(r);

    for (int t = 1; t <= m.tetcon_count; ++t) {
        std::array<int, 10>& row = m.tetcon_neighbour[t];
        int& o_found = row[model::ROW_O_FOUND];
        int& t_found = row[model::ROW_T_FOUND];
        if (o_found != 4 || t_found != 4) {
            page::write(run, CONNECTION_ERROR, label_of(m, m.tetcon_centre[t]), row_labels(m, t),
                        o_found, t_found);
            ++m.fatal_errors;
            continue;
        }
        // Each O atom takes the nearest T atom not yet paired, within sqrt(7) A.
        for (std::size_t a = 0; a < 4; ++a) {
            float best = 7.0f;
            for (std::size_t b = a; b < 4; ++b) {
                float dsq = cartesian_distance_sq(m, row[4 + b], row[a]);
                if (dsq <= best) {
                    best = dsq;
                    std::swap(row[4 + a], row[4 + b]);
                }
            }
        }
        if (print)
            page::write(run, CONNECTION_ROW, row_labels(m, t), o_found, t_found);
        o_found = 0;
        t_found = 0;
    }
}

}  // namespace zor::geometry
