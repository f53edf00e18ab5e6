// Writes the space-group file shipped with the program (space_groups.dat) from gemmi's tables.
//
// One entry per group, ascending number, standard setting (origin choice 2, rhombohedral
// groups on hexagonal axes). Header record (I5,3I3,30I1), then one record per operator in
// (3(I4,2I2,2I3,TR1),I3):
//
//     number NSYM centric extra | numerator,denominator digits of x,y,z of each extra centring
//     per coordinate: numerator(4) denominator(2) x(2) y(3) z(3) blank | sequence number(3)
//
// Only the primitive operators are listed, identity first; the reader adds the centring
// translations. A group holding the inversion through the origin is flagged centric and
// lists one operator of each pair (R, t), (-R, -t): the reader makes the other by negation.
// A zero component is written with denominator 0, which the reader takes as 0.
#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>
#include <vector>

namespace {

constexpr int DEN = gemmi::Op::DEN;

// A translation component in DEN-ths, reduced modulo 1, as a fraction in lowest terms.
std::pair<int, int> fraction(int t)
{
    t = (t % DEN + DEN) % DEN;
    if (t == 0)
        return {0, 0};
    int g = std::gcd(t, DEN);
    return {t / g, DEN / g};
}

// The reader's operator text shows numerator and denominator as one character each.
bool one_digit(std::pair<int, int> f) { return f.first <= 9 && f.second <= 9; }

bool is_identity(const gemmi::Op& op) { return op == gemmi::Op::identity(); }

bool fail(int number, const char* why)
{
    std::fprintf(stderr, "make_space_groups: space group %d: %s\n", number, why);
    return false;
}

bool write_group(std::FILE* out, int number)
{
    const gemmi::GroupOps group = gemmi::get_spacegroup_reference_setting(number).operations();
    const gemmi::Op inversion{{{{-DEN, 0, 0}, {0, -DEN, 0}, {0, 0, -DEN}}}, {0, 0, 0}};
    std::vector<gemmi::Op> all = group.all_ops_sorted();
    bool centric = std::find(all.begin(), all.end(), inversion) != all.end();

    // Rotations of a space group's primitive operators are distinct, so pairs are found by
    // rotation alone; the partner may differ by a centring translation, which the reader adds.
    std::vector<gemmi::Op> listed;
    for (gemmi::Op op : group.sym_ops) {
        op.wrap();
        auto partner = [&](const gemmi::Op& o) { return o.rot == op.negated_rot(); };
        if (!centric || std::none_of(listed.begin(), listed.end(), partner))
            listed.push_back(op);
    }
    if (listed.empty() || !is_identity(listed.front()))
        return fail(number, "the first operator is not the identity");
    if (group.cen_ops.empty() || group.cen_ops.front() != gemmi::Op::Tran{0, 0, 0} ||
        group.cen_ops.size() > 4)
        return fail(number, "centring translations do not fit the header");

    std::fprintf(out, "%5d%3d%3d%3zu", number, static_cast<int>(listed.size()), centric ? 1 : 0,
                 group.cen_ops.size() - 1);
    for (std::size_t l = 1; l < group.cen_ops.size(); ++l)
        for (int t : group.cen_ops[l]) {
            auto [num, den] = fraction(t);
            if (!one_digit({num, den}))
                return fail(number, "a centring component needs more than one digit");
            std::fprintf(out, "%1d%1d", num, den);
        }
    std::fprintf(out, "\n");

    int k = 0;
    for (const gemmi::Op& op : listed) {
        for (int i = 0; i < 3; ++i) {
            auto [num, den] = fraction(op.tran[i]);
            if (!one_digit({num, den}))
                return fail(number, "a translation needs more than one digit");
            std::fprintf(out, "%4d%2d%2d%3d%3d ", num, den, op.rot[i][0] / DEN,
                         op.rot[i][1] / DEN, op.rot[i][2] / DEN);
        }
        std::fprintf(out, "%3d\n", ++k);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: make_space_groups [OUTPUT]\n");
        return 2;
    }
    std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = true;
    for (int number = 1; number <= 230 && ok; ++number)
        ok = write_group(out, number);
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0))
        ok = false;
    return ok ? 0 : 1;
}
