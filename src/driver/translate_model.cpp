// Model translation: distances alone fix a model only up to a shift along a free axis, so
// the refined model is moved back, on average, onto the coordinates it started from.
#include "driver/translate_model.hpp"

#include <string_view>

#include "page/pages.hpp"

namespace zor::driver {
namespace {

const io::Layout TRANSLATION_HEADER{
    "(/,/,' TRANSLATE  REFINED ZOR MODEL ALONG ',A2,'TO MINIMISE AVERAGE DEVIATIONS FROM "
    "INITIAL COORDINATES')"};

constexpr std::string_view AXIS_LETTERS[3] = {"X ", "Y ", "Z "};

}  // namespace

bool translate_model(Run& run)
{
    model::JobModel& m = run.model;
    bool translated = false;
    for (std::size_t k = 0; k < 3; ++k) {
        if (m.translate_xyz[k] == 0)
            continue;
        page::write(run, TRANSLATION_HEADER, AXIS_LETTERS[k]);
        page::add_then_check(run, 3);
        translated = true;
        // Only the independent atoms move: generated and restricted coordinates stay where
        // the refinement left them, which is why the driver warns about restrictions.
        float sum = 0.0f;
        for (int i = 1; i <= m.atom_count; ++i)
            sum += m.atom_xyz_input[i][k] - m.atom_xyz[i][k];
        const float t = sum / static_cast<float>(m.atom_count);
        for (int i = 1; i <= m.atom_count; ++i)
            m.atom_xyz[i][k] += t;
    }
    return translated;
}

}  // namespace zor::driver
