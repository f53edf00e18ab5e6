// The universal random number generator in its RMARIN/RANMAR form, its seeding per job and
// the random starting coordinates of APID sets.
#include "geometry/random_start.hpp"

#include "geometry/generation.hpp"
#include "io/layout.hpp"
#include "page/program_stop.hpp"

namespace zor::geometry {
namespace {

// The generator's messages go to the console, never to the listing, one record each.
const io::Layout CONSOLE_RECORD{"(A)"};
constexpr const char* FIRST_SEED_RANGE =
    " The first random number seed must have a value between 0 and 31328";
constexpr const char* SECOND_SEED_RANGE =
    " The second seed must have a value between 0 and 30081";
constexpr const char* NOT_INITIALISED =
    " Call the init routine (RMARIN) before calling RANMAR";

float next_number(model::RandomState& s)
{
    float number = 0.0f;
    ranmar(s, {&number, 1});
    return number;
}

}  // namespace

void rmarin(model::RandomState& s, int ij, int kl)
{
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081)
        page::stop_program_on_console(CONSOLE_RECORD, FIRST_SEED_RANGE, SECOND_SEED_RANGE);

    int i = (ij / 177) % 177 + 2;
    int j = ij % 177 + 2;
    int k = (kl / 169) % 178 + 1;
    int l = kl % 169;
    for (float& entry : s.u) {
        float sum = 0.0f;
        float t = 0.5f;
        for (int bit = 0; bit < 24; ++bit) {
            const int m = ((i * j) % 179) * k % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32)
                sum = sum + t;
            t = 0.5f * t;
        }
        entry = sum;
    }
    s.c = 362436.0f / 16777216.0f;
    s.cd = 7654321.0f / 16777216.0f;
    s.cm = 16777213.0f / 16777216.0f;
    s.i97 = 97;
    s.j97 = 33;
    s.initialised = true;
}

void ranmar(model::RandomState& s, std::span<float> numbers)
{
    if (!s.initialised)
        page::stop_program_on_console(CONSOLE_RECORD, NOT_INITIALISED);
    for (float& number : numbers) {
        // The lag table is numbered 1..97 as i97 and j97 count.
        float& lagged = s.u[static_cast<std::size_t>(s.i97 - 1)];
        float uni = lagged - s.u[static_cast<std::size_t>(s.j97 - 1)];
        if (uni < 0.0f)
            uni = uni + 1.0f;
        lagged = uni;
        s.i97 = s.i97 - 1;
        if (s.i97 == 0)
            s.i97 = 97;
        s.j97 = s.j97 - 1;
        if (s.j97 == 0)
            s.j97 = 97;
        s.c = s.c - s.cd;
        if (s.c < 0.0f)
            s.c = s.c + s.cm;
        uni = uni - s.c;
        if (uni < 0.0f)
            uni = uni + 1.0f;
        number = uni;
    }
}

void seed_random_generator(model::JobModel& m)
{
    m.random_seed = m.random_start != 0 ? m.random_start : model::DEFAULT_SEED;
    rmarin(m.random_state, m.random_seed % 31329, m.random_seed % 30082);
}

void draw_random_coordinates(model::JobModel& m)
{
    for (int n = 1; n <= m.atom_count; ++n) {
        model::Vec3& x = m.atom_xyz[n];
        for (int c = 0; c < 3; ++c)
            if (m.atom_status[n][c] == model::STATUS_REFINED)
                x[c] = next_number(m.random_state);
        if (m.nlinres != 0 || m.coord_map_flag[n] == 0)
            continue;
        // Every component from the drawn ones, so a coordinate tied to another follows it.
        x = model::apply(m.coord_map[n], x, m.atom_shift[n]);
    }
    if (m.nlinres == 0)
        update_generated_atoms(m);
}

}  // namespace zor::geometry
