// SYMEQ cards and symmetry operator texts: one expression per new coordinate, such as
// "-X,Y-X,1/2+Z", turned into a rotation matrix and a translation.
#include "deck/symmetry_card.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "deck/card_fields.hpp"
#include "page/pages.hpp"
#include "model/job_model.hpp"

namespace zor::deck {
namespace {

using model::Mat3;
using model::Vec3;

const io::Layout SYMEQ_CARD{"(TR7,A6,TR1,A6,TR1,40A1)"};
const io::Layout SYMEQ_LIMIT{"(/,/,'*** DIMENSION CHECK: NUMBER OF SYMEQ CARDS','LIMITED TO ',I3)"};
const io::Layout DETERMINANT_ERROR{"(/,/,'*** ERROR: DETERMINANT OF SYMEQ CARD',I3,' IS',F8.3)"};
const io::Layout FORMAT_ERROR{
    "(/,/,'***FORMAT ERROR IN SYMMETRY SPECIFICATIONS ON ',A4,A2,' CARD NO ',I3,':',/,TR1,"
    "15A4,/)"};

struct Operator {
    Mat3 m{};
    Vec3 t{};
    int errors = 0;
};

bool is_letter(char c) { return c == 'X' || c == 'Y' || c == 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_nonzero_digit(char c) { return c >= '1' && c <= '9'; }
float digit_value(char c) { return static_cast<float>(c - '0'); }

// The text without its blanks, with one blank put before and after it: the character
// before the first field and after the last then reads as the blank that starts or ends
// the text. Positions 1..len hold the text.
class Expression {
public:
    explicit Expression(std::string_view text)
    {
        buf_ = " ";
        for (char c : text)
            if (c != ' ')
                buf_ += c;
        buf_ += ' ';
    }

    int length() const { return static_cast<int>(buf_.size()) - 2; }
    char at(int p) const { return buf_[static_cast<std::size_t>(p)]; }

    // Last position in 1..hi holding c, or 0.
    int last_of(char c, int hi) const
    {
        for (int p = hi; p >= 1; --p)
            if (at(p) == c)
                return p;
        return 0;
    }

private:
    std::string buf_;
};

// The sign read from the character before a term, a fraction or a digit: +1 or -1, or 0
// with an error counted when the character is not a sign.
float sign_before(const Expression& e, int p, int& errors)
{
    char c = e.at(p - 1);
    if (c == ' ' || c == '+' || c == ',')
        return 1.0f;
    if (c == '-')
        return -1.0f;
    ++errors;
    return 0.0f;
}

// Coefficients of X, Y, Z and the translation of the field in positions lo..hi.
void read_field(const Expression& e, int lo, int hi, Vec3& row, float& t, int& errors)
{
    const char LETTERS[3] = {'X', 'Y', 'Z'};
    for (int j = 0; j < 3; ++j) {
        row[j] = 0.0f;
        for (int p = lo; p <= hi; ++p) {
            if (e.at(p) != LETTERS[j])
                continue;
            // A digit 2..9 before the letter is its coefficient; the sign stands before that.
            float coefficient = 1.0f;
            int start = p;
            char before = e.at(p - 1);
            if (before >= '2' && before <= '9') {
                coefficient = digit_value(before);
                start = p - 1;
            }
            row[j] = sign_before(e, start, errors) * coefficient;
            break;
        }
    }

    t = 0.0f;
    for (int p = lo; p <= hi; ++p) {
        if (e.at(p) != '/')
            continue;
        // Only the first "/" of a field counts: it must stand between two digits 1..9.
        char numerator = e.at(p - 1);
        char denominator = e.at(p + 1);
        bool good = true;
        if (!is_nonzero_digit(denominator)) {
            ++errors;
            good = false;
        }
        if (!is_nonzero_digit(numerator)) {
            ++errors;
            good = false;
        }
        if (good)
            t = sign_before(e, p - 1, errors) * (digit_value(numerator) / digit_value(denominator));
        return;
    }
    for (int p = lo; p <= hi; ++p) {
        // A digit followed by a letter is a coefficient; the first other digit is the
        // translation, and it must end its term.
        if (!is_digit(e.at(p)) || is_letter(e.at(p + 1)))
            continue;
        char next = e.at(p + 1);
        bool good = next == ' ' || next == ',' || next == '+' || next == '-';
        if (!good)
            ++errors;
        float sign = sign_before(e, p, errors);
        if (good)
            t = sign * digit_value(e.at(p));
        return;
    }
}

// The text split at its last two commas into the three new coordinates. A missing comma is
// an error; the fields then start from the beginning of the text.
Operator parse_operator(std::string_view text)
{
    Operator op;
    Expression e(text);
    const int len = e.length();
    if (len == 0) {
        op.errors = 1;
        return op;
    }
    const int last = e.last_of(',', len);
    const int previous = last > 0 ? e.last_of(',', last - 1) : 0;
    if (last == 0)
        ++op.errors;
    if (previous == 0)
        ++op.errors;

    const int lo[3] = {1, previous + 1, last + 1};
    const int hi[3] = {previous - 1, last - 1, len};
    for (int i = 0; i < 3; ++i)
        read_field(e, lo[i], hi[i], op.m[i], op.t[i], op.errors);
    return op;
}

// The text as the ten 4-character words it is listed in.
std::vector<std::string_view> words_of(const model::SymmetryText& text)
{
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.view().size(); i += 4)
        out.push_back(text.view().substr(i, 4));
    return out;
}

}  // namespace

void symmetry_text_parser(Run& run, SymmetryMode mode)
{
    model::JobModel& m = run.model;
    const int n = m.total_atoms;
    const Operator op = parse_operator(m.symmetry_text[n].view());
    m.fatal_errors += op.errors;

    int card_number = n;
    std::string_view keyword = "ATOM  ";
    if (mode == SymmetryMode::atom) {
        m.coord_map[n] = op.m;
        m.atom_shift[n] = op.t;
        m.atom_xyz[n] = model::apply(op.m, m.atom_xyz[n], op.t);
    } else {
        const int g = m.generation_count;
        const int p = m.gen_parent[g];
        card_number = g;
        keyword = "SYMEQ ";
        m.gr[g] = op.m;
        m.gt[g] = op.t;
        const float det = model::determinant(op.m);
        if (std::fabs(std::fabs(det) - 1.0f) >= 0.1f) {
            page::write(run, DETERMINANT_ERROR, g, det);
            ++m.fatal_errors;
            // A job with this error is never refined; zeros keep an earlier job's
            // coordinates out of its error listing.
            m.atom_xyz[n] = {0.0f, 0.0f, 0.0f};
        } else {
            m.atom_xyz[n] = model::apply(op.m, m.atom_xyz[p], op.t);
        }
        m.coord_map[n] = model::product(op.m, m.coord_map[p]);
    }

    if (op.errors > 0)
        page::write(run, FORMAT_ERROR, keyword.substr(0, 4), keyword.substr(4, 2), card_number,
                    words_of(m.symmetry_text[n]));
}

void symeq_card(Run& run, const model::CardImage& card)
{
    model::JobModel& m = run.model;
    const int g = m.generation_count + 1;
    if (g > model::MAX_GENERATED) {
        page::write(run, SYMEQ_LIMIT, model::MAX_GENERATED);
        ++m.fatal_errors;
        return;
    }
    m.generation_count = g;

    model::Label parent_label;
    model::Label new_label;
    std::array<std::string, model::SYMMETRY_TEXT_LENGTH> text_chars;
    std::apply(
        [&](auto&... c) { io::read_card(card.view(), SYMEQ_CARD, parent_label, new_label, c...); },
        text_chars);
    std::string text;
    for (const std::string& c : text_chars)
        text += c;

    // The record must stay usable by every later pass over the records even when the card
    // is rejected: until the card is accepted it maps an existing atom onto itself.
    m.gr[g] = model::IDENTITY;
    m.gt[g] = {0.0f, 0.0f, 0.0f};
    m.gen_parent[g] = 1;
    m.gen_atom[g] = 1;

    const int n = m.atom_count + m.generated_count + 1;
    if (n > model::MAX_ATOMS) {
        page::write(run, ATOM_LIMIT, model::MAX_ATOMS);
        ++m.fatal_errors;
        return;
    }
    m.generated_count += 1;
    m.total_atoms = n;

    m.symmetry_text[n] = text;
    m.atom_label[n] = new_label;
    m.gen_atom[g] = n;
    m.gen_parent[g] = n;
    m.parent_atom[n] = n;
    m.coord_map_flag[n] = 0;
    m.coord_map[n] = model::IDENTITY;
    m.atom_xyz[n] = {0.0f, 0.0f, 0.0f};

    const int p = model::find_label(m, parent_label, m.atom_count);
    if (p == 0) {
        page::write(run, UNKNOWN_LABEL, card.view().substr(0, 6), g, parent_label);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        return;
    }
    m.gen_parent[g] = p;
    m.parent_atom[n] = p;
    m.coord_map_flag[n] = n;
    symmetry_text_parser(run, SymmetryMode::symeq);
}

}  // namespace zor::deck
