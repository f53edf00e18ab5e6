// The refined deck: TITLE, CYCLE, CELL, NATOM, FILES and DISTAN cards in the columns the
// card reader takes them from, one block per call on NFILEA.
#include "driver/refined_deck.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/output_values.hpp"
#include "driver/structure_file.hpp"
#include "page/pages.hpp"
#include "model/valid_model.hpp"

namespace zor::driver {
namespace {

const io::Layout TITLE_CARD{"('TITLE ',18A4)"};
const io::Layout CYCLE_CARD{"('CYCLE ',I4,2I5)"};
const io::Layout CELL_CARD{"('CELL  ',TR1,A4,TR9,3F10.5,3F10.6)"};
const io::Layout NATOM_CARD{"('NATOM ',TR1,A6,3F8.5)"};
const io::Layout FILES_CARD{"('FILES ',I3)"};
const io::Layout DISTAN_CARD{"('DISTAN',TR1,2(A6,TR1),2F10.5,A1,F10.5)"};

// The value fields of those cards, to tell which values come out as asterisks.
const io::Layout LENGTH_FIELD{"(F10.5)"};
const io::Layout ANGLE_FIELD{"(F10.6)"};
const io::Layout COORDINATE_FIELD{"(F8.5)"};

const io::Layout TOO_WIDE{
    "(/,' *** WARNING: ',A,' OF ',A,' DOES NOT FIT THE ',A,' CARD ON FILE',I3,"
    "' AND CANNOT BE READ BACK')"};
const io::Layout NOT_WRITTEN{
    "(/,' *** WARNING: PARAMETER CARDS CANNOT BE WRITTEN ON FILE',I3)"};

constexpr std::string_view COORDINATE_NAMES[3] = {"X", "Y", "Z"};

// A value that will be written as asterisks, with what the warning names it by.
struct TooWide {
    std::string field;
    std::string owner;
    std::string card;
};

class Block {
public:
    explicit Block(Run& run) : run_(run) {}

    template <class... Args>
    void card(const io::Layout& layout, const Args&... args)
    {
        for (std::string& r : io::format_records(layout, args...))
            records_.push_back(std::move(r));
    }

    // The value as the card shows it, noting it when it does not fit.
    float value(float x, const io::Layout& field, std::string_view name, std::string_view owner,
                std::string_view card)
    {
        if (!fits(x, field))
            too_wide_.push_back({std::string(model::trim_end(name)),
                                 std::string(model::trim_end(owner)), std::string(card)});
        return shown(x);
    }

    // The block goes out whole before any warning, so the listing never runs ahead of it.
    void write()
    {
        const int unit = run_.model.nfilea;
        if (!write_unit_records(run_, unit, records_)) {
            page::write_then_check(run_, 2, NOT_WRITTEN, unit);
            return;
        }
        for (const TooWide& w : too_wide_)
            page::write_then_check(run_, 2, TOO_WIDE, w.field, w.owner, w.card, unit);
    }

private:
    Run& run_;
    std::vector<std::string> records_;
    std::vector<TooWide> too_wide_;
};

std::vector<std::string_view> title_words(const model::JobTitle& title)
{
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < title.view().size(); i += 4)
        words.push_back(title.view().substr(i, 4));
    return words;
}

void cell_card(Block& block, const model::JobModel& m)
{
    std::array<float, 6> shown_cell{};
    for (std::size_t i = 0; i < 6; ++i) {
        const bool angle = i >= 3;
        const float v = angle ? m.cell[i] / model::DEG_TO_RAD : m.cell[i];
        shown_cell[i] = block.value(v, angle ? ANGLE_FIELD : LENGTH_FIELD,
                                    m.cell_names[i].view(), "THE CELL", "CELL");
    }
    block.card(CELL_CARD, m.crystal_system.view(), shown_cell);
}

void distan_cards(Block& block, const model::JobModel& m)
{
    for (int d = 1; d <= m.distance_count; ++d) {
        const std::string_view first = m.atom_label[m.dist_atom1[d]].view();
        const std::string_view second = m.atom_label[m.dist_atom2[d]].view();
        const std::string owner =
            std::string(model::trim_end(first)) + "-" + std::string(model::trim_end(second));
        const int k = m.dist_do[d];
        const float prescribed = k > 0 ? m.do_value[k] : 0.0f;
        // The card gives the weight before squaring, and before the out-of-range factor.
        float w = m.dist_weight[d];
        if (m.dist_state[d] == 2)
            w = w / m.range_weight_factor_sq;
        const float weight = std::sqrt(w);
        std::string_view mark = " ";
        float reference = 0.0f;
        if (m.const_ratio_cycles == 0) {
            if (k > 0)
                mark = m.do_mark[k].view();
        } else if (k > 0 && m.do_variable[k] != 0) {
            // The card reader makes the ratio DO / reference value, and the refinement
            // keeps DO = ratio * group value: the group value read back gives the same ratio.
            mark = m.do_mark[m.do_variable[k]].view();
            reference = m.do_value[k] / m.do_ratio[k];
        }
        // In constant-ratio refinement the marks belong to the groups, not to the DO values:
        // a value outside every group is written with a blank mark, as it was read.
        block.card(DISTAN_CARD, first, second,
                   block.value(prescribed, LENGTH_FIELD, "DO", owner, "DISTAN"),
                   block.value(weight, LENGTH_FIELD, "WEIGHT", owner, "DISTAN"), mark,
                   block.value(reference, LENGTH_FIELD, "RATIO VALUE", owner, "DISTAN"));
    }
}

}  // namespace

void write_refined_deck(Run& run)
{
    const model::JobModel& m = run.model;
    // A model that ran away is no parameter set to start from, nor a structure to draw.
    if (!model::valid_model(m))
        return;
    Block block(run);
    block.card(TITLE_CARD, title_words(m.job_title));
    // The closing pass of the cycle loop counts one past the cycles asked for.
    block.card(CYCLE_CARD, std::min(m.cycle_count, m.current_cycle), m.current_apid_cycle,
               m.current_set);
    if (m.refine_cell == 1)
        cell_card(block, m);
    for (int i = 1; i <= m.atom_count; ++i) {
        const model::Vec3& x = m.atom_xyz[i];
        const std::string_view label = m.atom_label[i].view();
        std::array<float, 3> xyz{};
        for (std::size_t c = 0; c < 3; ++c)
            xyz[c] = block.value(x[c], COORDINATE_FIELD, COORDINATE_NAMES[c], label, "NATOM");
        block.card(NATOM_CARD, label, xyz);
    }
    block.card(FILES_CARD, m.input_unit);
    // Only constant-ratio and APID cycles change the prescribed distances.
    if (m.const_ratio_cycles != 0 || m.current_apid_cycle != 0)
        distan_cards(block, m);
    block.card(FILES_CARD, m.input_unit);
    block.write();
    write_structure_file(run);
}

}  // namespace zor::driver
