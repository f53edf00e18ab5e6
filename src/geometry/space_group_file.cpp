// Reading one space group from the symmetry file, with the operators coded as text.
//
// An entry is a header record and NSYM operator records:
//
//   header     (I5,3I3,30I1)   group, NSYM, centric flag, extra translations, then for
//                              each extra translation x, y, z: numerator and denominator digit
//   operator   (3(I4,2I2,2I3,TR1),I3)
//              per coordinate: translation numerator and denominator, coefficients of
//              x, y, z; then the record's sequence number within the entry
#include "geometry/space_group_file.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/layout.hpp"
#include "page/pages.hpp"
#include "page/program_stop.hpp"

namespace zor::geometry {
namespace {

using model::JobModel;
using model::SymmetryOperator;
using model::SymmetrySet;
using model::Vec3;

const io::Layout HEADER_RECORD{"(I5,3I3,30I1)"};
const io::Layout OPERATOR_RECORD{"(3(I4,2I2,2I3,TR1),I3)"};

const io::Layout READ_HEADING{
    "(/,'READ SYMMETRY INFORMATION FOR SPACE GROUP NR',I5,' FROM FILE',I3,/)"};
const io::Layout CENTRIC_LINE{"(/,/,'SPACE GROUP NR ',I5,' IS ',2A4)"};
const io::Layout LATTICE_LINES{"(/,'LATTICE TRANSLATIONS',/,/,/,4(3F4.1,TR10))"};
const io::Layout CODED_LINES{
    "(/,/,/,'CODED SYMMETRY TRANSFORMATIONS',/,/,(TR1,I5,TR3,3A10))"};

const io::Layout READING_ERROR{"(/,/,'***',' ERROR IN READING THE SYMMETRY INFORMATION',"
                               "' FROM FILE',I5,' FOR SPACE GROUP NR',I6)"};
// The end of the file is all the search itself sees of a missing group; say which group
// and which file, since the file may be the user's own.
const io::Layout GROUP_NOT_ON_FILE{
    "(/,/,'***',' ERROR: SPACE GROUP NR',I5,' IS NOT ON THE SYMMETRY FILE',I3,' (',A,')')"};
const io::Layout FILE_NOT_READABLE{
    "(/,/,'***',' ERROR: THE SYMMETRY FILE',I3,' (',A,') CANNOT BE READ')"};

constexpr int HEADER_DIGITS = 30;

struct Header {
    int group = 0;
    int nsym = 0;
    int centric = 0;
    int translations = 0;
    std::array<int, HEADER_DIGITS> digits{};
};

bool read_header(const std::string& record, Header& h)
{
    std::array<io::InTarget, 4 + HEADER_DIGITS> targets{&h.group, &h.nsym, &h.centric,
                                                        &h.translations};
    for (int d = 0; d < HEADER_DIGITS; ++d)
        targets[static_cast<std::size_t>(4 + d)] = &h.digits[static_cast<std::size_t>(d)];
    return io::read(record, HEADER_RECORD, targets).ok();
}

// The index needs only the group and NSYM of a header. When its columns hold nothing but
// digits and blanks, every field reads and is the number its digits make, so the two are
// taken from the text at once; any other header is read by its layout.
bool header_group_and_nsym(const std::string& record, Header& h)
{
    const std::size_t columns = std::min<std::size_t>(record.size(), 5 + 3 * 3 + HEADER_DIGITS);
    for (std::size_t i = 0; i < columns; ++i)
        if (record[i] != ' ' && (record[i] < '0' || record[i] > '9'))
            return false;
    auto number = [&](std::size_t first, std::size_t width) {
        int n = 0;
        for (std::size_t i = first; i < std::min(first + width, columns); ++i)
            if (record[i] != ' ')
                n = n * 10 + (record[i] - '0');
        return n;
    };
    h.group = number(0, 5);
    h.nsym = number(5, 3);
    return true;
}

struct OperatorRecord {
    std::array<int, 3> numerator{};
    std::array<int, 3> denominator{};
    std::array<std::array<int, 3>, 3> coefficient{};
    int sequence = 0;
};

bool read_operator(const std::string& record, OperatorRecord& r)
{
    std::array<io::InTarget, 16> targets;
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        targets[n++] = &r.numerator[i];
        targets[n++] = &r.denominator[i];
        for (std::size_t j = 0; j < 3; ++j)
            targets[n++] = &r.coefficient[i][j];
    }
    targets[n] = &r.sequence;
    return io::read(record, OPERATOR_RECORD, targets).ok();
}

// A zero denominator stands for a zero component (the file writes 0/0 for it).
float fraction(int numerator, int denominator)
{
    if (denominator == 0)
        return 0.0f;
    return static_cast<float>(numerator) / static_cast<float>(denominator);
}

// One character per number: 1 to 9 as themselves and 10 as "0"; the file holds nothing
// larger, and a larger number shows its last digit.
char digit_char(int v) { return static_cast<char>('0' + std::abs(v) % 10); }

// The operator written out, ten cells per coordinate: "-X,", " 1/2+Y,", " 1/2-Z".
std::array<model::Text<10>, 3> coded_text(const OperatorRecord& r)
{
    std::string cells(30, ' ');
    int p = 0;  // the last cell filled, counted from 1
    auto put = [&](char ch) { cells[static_cast<std::size_t>(p++)] = ch; };
    const char LETTERS[3] = {'X', 'Y', 'Z'};
    for (std::size_t i = 0; i < 3; ++i) {
        if (r.numerator[i] != 0) {
            put(digit_char(r.numerator[i]));
            put('/');
            put(digit_char(r.denominator[i]));
        }
        for (std::size_t j = 0; j < 3; ++j) {
            int c = r.coefficient[i][j];
            if (c < 0) {
                put('-');
            } else if (c > 0) {
                if (p != 0 && cells[static_cast<std::size_t>(p - 1)] != ' ')
                    put('+');
            } else {
                continue;
            }
            put(LETTERS[j]);
        }
        if (i < 2) {
            const int comma = 10 * static_cast<int>(i + 1);
            cells[static_cast<std::size_t>(comma - 1)] = ',';
            p = comma + 1;
        }
    }
    return {model::Text<10>(std::string_view(cells).substr(0, 10)),
            model::Text<10>(std::string_view(cells).substr(10, 10)),
            model::Text<10>(std::string_view(cells).substr(20, 10))};
}

void list_symmetry_set(Run& run)
{
    const JobModel& m = run.model;
    const SymmetrySet& s = m.symmetry_set;
    page::write(run, READ_HEADING, s.space_group, m.symmetry_unit);
    if (s.centric_code == 1)
        page::write(run, CENTRIC_LINE, s.space_group, "ACEN", "TRIC");
    else
        page::write(run, CENTRIC_LINE, s.space_group, "CENT", "RIC ");
    if (s.nlt != 1) {
        std::vector<float> values;
        for (int l = 1; l <= s.nlt; ++l)
            values.insert(values.end(), s.lattice_translation[l].begin(),
                          s.lattice_translation[l].end());
        page::write(run, LATTICE_LINES, values);
    }
    std::vector<io::OutValue> lines;
    for (int k = 1; k <= s.nsym; ++k) {
        lines.emplace_back(k);
        for (const model::Text<10>& field : s.op[k].coded_text)
            lines.emplace_back(field.view());
    }
    page::write_records(run, io::format(CODED_LINES, lines));
}


using Outcome = SpaceGroupIndex::Outcome;

// The pass over the file, taken up where it stopped, until it has met an entry of `group`:
// where each group's entry starts, and, once the pass is over, what a search for a group that
// is not there meets: the end of the file, or a header that cannot be read. A search stops
// at the first entry of its group, so the pass stops there too; later ones are never seen.
void scan_for(SpaceGroupIndex& index, io::Unit& unit, int group)
{
    if (index.scan_over)
        return;
    index.start.reserve(256);  // the 230 groups of the shipped file
    unit.seek(index.scanned);
    std::string record;
    Header h;
    for (;;) {
        const io::UnitPosition start = unit.position();
        if (!unit.read_record(record))
            break;
        if (!header_group_and_nsym(record, h) && !read_header(record, h)) {
            index.end = Outcome::reading_error;
            break;
        }
        index.start.emplace_back(h.group, start);
        if (!unit.skip_records(h.nsym))
            break;
        if (h.group == group) {
            index.scanned = unit.position();
            return;
        }
    }
    index.scan_over = true;
}

// The group's entry read and checked, or what a search for it ends with.
SpaceGroupIndex::Group read_entry(io::Unit& unit, const io::UnitPosition& start)
{
    SpaceGroupIndex::Group g;
    g.outcome = Outcome::reading_error;
    unit.seek(start);
    std::string record;
    Header h;
    if (!unit.read_record(record) || !read_header(record, h))
        return g;
    // The set holds at most 48 operators and 4 translations, and a group is acentric or
    // centric: a header outside that cannot be used.
    if (h.nsym < 0 || h.nsym > model::MAX_SYMMETRY_OPERATORS || h.centric < 0 ||
        h.centric > 1 || h.translations < 0 ||
        h.translations + 1 > model::MAX_LATTICE_TRANSLATIONS)
        return g;

    SymmetrySet& s = g.set;
    s.space_group = h.group;
    s.nsym = h.nsym;
    s.centric_code = h.centric + 1;
    s.nlt = h.translations + 1;
    s.lattice_translation[1] = Vec3{0.0f, 0.0f, 0.0f};
    std::size_t digit = 0;
    for (int l = 2; l <= s.nlt; ++l)
        for (std::size_t c = 0; c < 3; ++c) {
            s.lattice_translation[l][c] = fraction(h.digits[digit], h.digits[digit + 1]);
            digit += 2;
        }

    for (int k = 1; k <= s.nsym; ++k) {
        OperatorRecord r;
        if (!unit.read_record(record) || !read_operator(record, r) || r.sequence != k)
            return g;
        SymmetryOperator& op = s.op[k];
        for (std::size_t i = 0; i < 3; ++i) {
            op.translation[i] = fraction(r.numerator[i], r.denominator[i]);
            for (std::size_t j = 0; j < 3; ++j)
                op.rotation[i][j] = static_cast<float>(r.coefficient[i][j]);
        }
        op.coded_text = coded_text(r);
    }
    g.outcome = Outcome::found;
    g.end = unit.position();
    return g;
}

// Groups are kept as parsed up to a bound that every real file stays within; a file of
// more groups has the others read again from their place when asked for.
constexpr std::size_t MAX_GROUPS_KEPT = 512;

const SpaceGroupIndex::Group& look_up(SpaceGroupIndex& index, io::Unit& unit, int group)
{
    auto kept = index.parsed.find(group);
    if (kept != index.parsed.end())
        return kept->second;
    auto of_group = [group](const auto& entry) { return entry.first == group; };
    auto start = std::find_if(index.start.begin(), index.start.end(), of_group);
    if (start == index.start.end()) {
        const std::size_t known = index.start.size();
        scan_for(index, unit, group);
        start = std::find_if(index.start.begin() + static_cast<std::ptrdiff_t>(known),
                             index.start.end(), of_group);
    }
    SpaceGroupIndex::Group g;
    if (start == index.start.end())
        g.outcome = index.end;
    else
        g = read_entry(unit, start->second);
    if (index.parsed.size() >= MAX_GROUPS_KEPT)
        index.parsed.clear();
    return index.parsed.emplace(group, std::move(g)).first->second;
}

}  // namespace

void read_space_group(Run& run)
{
    JobModel& m = run.model;
    const int group = m.space_group;
    const int unit_number = m.symmetry_unit;
    io::Unit* unit = run.units.for_reading(unit_number);
    if (unit == nullptr)
        page::stop_program(run, FILE_NOT_READABLE, unit_number, run.units.path_of(unit_number));
    if (!run.space_groups || run.space_groups->unit_number != unit_number ||
        run.space_groups->unit_version != unit->version()) {
        run.space_groups = std::make_shared<SpaceGroupIndex>();
        run.space_groups->unit_number = unit_number;
        run.space_groups->unit_version = unit->version();
    }
    const SpaceGroupIndex::Group& g = look_up(*run.space_groups, *unit, group);
    if (g.outcome == Outcome::not_on_file)
        page::stop_program(run, GROUP_NOT_ON_FILE, group, unit_number,
                           run.units.path_of(unit_number));
    if (g.outcome == Outcome::reading_error)
        page::stop_program(run, READING_ERROR, unit_number, group);
    // The unit stands after the group's records, as a search through it would leave it.
    unit->seek(g.end);
    m.symmetry_set = g.set;
    if (m.gener_print != 0)
        list_symmetry_set(run);
}

}  // namespace zor::geometry
