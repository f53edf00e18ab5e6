// Control cards: title, options, factors, ranges, symmetry generation and units.
#include "deck/control_cards.hpp"

#include <array>
#include <string>

#include "deck/card_fields.hpp"
#include "deck/connectivity_cards.hpp"
#include "geometry/generation.hpp"
#include "page/pages.hpp"

namespace zor::deck {
namespace {

const io::Layout TITLE_CARD{"(TR6,18A4)"};
const io::Layout ZOR76_CARD{"(TR7,I3,14I2,TR2,5I2)"};
const io::Layout FACTOR_CARD{"(TR10,3F5.2,I5,4E10.4)"};
const io::Layout RANGES_CARD{"(TR10,5F5.2)"};
const io::Layout GENER_CARD{"(TR10,3I5)"};
const io::Layout FILES_CARD{"(TR6,I3,TR3,I3)"};
const io::Layout METHOD_CARD{"(TR10,3I5)"};

const io::Layout REMEMBER_CORRELATION{
    "(' *** REMEMBER: WHEN USING NEWTON-RAPHSON REFINEMENT',"
    "' THE CORRELATION MATRIX IS ONLY CALCULATED AFTER THE FINAL',' CYCLE')"};
const io::Layout NO_RATIO_IN_APID{
    "(/,/,'***   REFINEMENT OF PRESCRIBED DISTANCES IS NOT PO','SSIBLE IN AN APID-RUN')"};
const io::Layout FILE_NOT_READABLE{
    "(/,/,'***',' ERROR ON FILES CARD: FILE',I3,' CANNOT BE READ')"};
const io::Layout FILE_READ_AGAIN{
    "(/,/,'***',' ERROR ON FILES CARD: FILE',I3,' WOULD BE READ OVER AND OVER AGAIN')"};
const io::Layout PARAMETERS_NOT_WRITABLE{
    "(/,/,'***',' ERROR ON FILES CARD: PARAMETERS CANNOT BE WRITTEN ON FILE',I3)"};

const io::Layout BAD_STEP_RULE{
    "(/,/,'***',' ERROR ON METHOD CARD: STEP RULE',I5,' IS NEITHER 0 NOR 1')"};
const io::Layout BAD_APID_START{
    "(/,/,'***',' ERROR ON METHOD CARD: START OF AN APID SET',I5,' IS NEITHER 0 NOR 1')"};
const io::Layout BAD_STARTS_PER_SET{
    "(/,/,'***',' ERROR ON METHOD CARD: STARTS PER APID SET',I5,' NOT BETWEEN 0 AND 20')"};
const io::Layout STAGED_WITHOUT_CONNECTIVITY{
    "(/,/,'***',' ERROR ON METHOD CARD: A STAGED START NEEDS CONNECTIVITY CARDS',"
    "' (TETCON OR GENER)')"};
const io::Layout START_FIELDS_IGNORED{
    "(/,/,'***',' WARNING: COLUMNS 16-25 OF THE METHOD CARD APPLY TO APID SETS ONLY.',"
    "' THEY ARE IGNORED')"};

constexpr int MAX_STARTS_PER_SET = 20;

constexpr std::array<float, 5> DEFAULT_ANGLE_RANGES{0.03f, 104.5f, 114.5f, 115.5f, 175.5f};

// The space-group file is read on this unit whatever the GENER card says.

// The symmetry expansion reads the space-group file as the job's input unit; the deck's
// unit is put back also when the expansion stops the job.
void run_symmetry_expansion(Run& run)
{
    model::JobModel& m = run.model;
    const int deck_unit = m.input_unit;
    m.input_unit = m.symmetry_unit;
    try {
        geometry::gener(run);
    } catch (...) {
        m.input_unit = deck_unit;
        throw;
    }
    m.input_unit = deck_unit;
}

}  // namespace

void title_card(Run& run, const model::CardImage& card)
{
    std::array<std::string, 18> words;
    std::array<io::InTarget, 18> targets;
    for (std::size_t i = 0; i < words.size(); ++i)
        targets[i] = &words[i];
    io::read(card.view(), TITLE_CARD, targets);
    std::string title;
    for (const std::string& w : words)
        title += w;

    model::JobModel& m = run.model;
    m.job_title = title;
    if (m.title_page_done == 0) {
        page::new_page(run);
        m.title_page_done = 1;
    }
}

void zor76_card(Run& run, const model::CardImage& card)
{
    // Read into locals first: a card with a bad field must not leave half its options,
    // since the options carry over to the next job.
    int nr_mode = 0, diagonal_only = 0, apid_sets = 0, cycle_count = 0;
    int const_ratio_cycles = 0, apid_cycles = 0, refine_cell = 0;
    int start_cycle = 0, start_apid_run = 0, start_set = 0;
    int no_conv_test = 0, variable_damping = 0;
    model::IVec3 translate_xyz{};
    int list_parameters = 0, list_distances = 0, matrix_list_mode = 0;
    int correlation_mode = 0, deck_mode = 0;
    if (!read_fields(run, card, ZOR76_CARD, nr_mode, diagonal_only, apid_sets, cycle_count,
                     const_ratio_cycles, apid_cycles, refine_cell, start_cycle, start_apid_run,
                     start_set, no_conv_test, variable_damping, translate_xyz[0],
                     translate_xyz[1], translate_xyz[2], list_parameters, list_distances,
                     matrix_list_mode, correlation_mode, deck_mode))
        return;

    model::JobModel& m = run.model;
    m.nr_mode = nr_mode;
    m.diagonal_only = diagonal_only;
    m.apid_sets = apid_sets;
    m.cycle_count = cycle_count;
    m.const_ratio_cycles = const_ratio_cycles;
    m.apid_cycles = apid_cycles;
    m.refine_cell = refine_cell;
    m.start_cycle = start_cycle;
    m.start_apid_run = start_apid_run;
    m.start_set = start_set;
    m.no_conv_test = no_conv_test;
    m.variable_damping = variable_damping;
    m.translate_xyz = translate_xyz;
    m.list_parameters = list_parameters;
    m.list_distances = list_distances;
    m.matrix_list_mode = matrix_list_mode;
    m.correlation_mode = correlation_mode;
    m.deck_mode = deck_mode;

    m.nr_start_cycle = m.nr_mode < 0 ? -m.nr_mode : 0;

    // Newton-Raphson cycles do not give the correlation matrix, so "every cycle" becomes
    // "after the last cycle".
    if (m.nr_mode != 0 && (m.correlation_mode == 2 || m.correlation_mode == -2)) {
        page::write(run, REMEMBER_CORRELATION);
        page::add_only(run, 2);
        m.correlation_mode /= 2;
    }

    if (m.apid_cycles != 0 && m.const_ratio_cycles != 0) {
        m.const_ratio_cycles = 0;
        page::write(run, NO_RATIO_IN_APID);
    }
}

void factor_card(Run& run, const model::CardImage& card)
{
    model::Vec3 damping{};
    int random_start = 0;
    float conv_eps = 0.0f, linres_weight_factor = 0.0f, range_weight_factor = 0.0f;
    float correlation_test = 0.0f;
    if (!read_fields(run, card, FACTOR_CARD, damping[0], damping[1], damping[2], random_start,
                     conv_eps, linres_weight_factor, range_weight_factor, correlation_test))
        return;

    model::JobModel& m = run.model;
    m.random_start = random_start;
    m.conv_eps = conv_eps <= 1.0E-14f ? 1.0E-4f : conv_eps;
    m.linres_weight_factor = linres_weight_factor <= 1.0E-10f ? 1.0f : linres_weight_factor;
    // Tested after squaring, so a negative factor counts like a positive one.
    const float range_sq = range_weight_factor * range_weight_factor;
    m.range_weight_factor_sq = range_sq > 1.0E-10f ? range_sq : 1.0f;
    m.correlation_test = correlation_test <= 1.0E-10f ? 0.5f : correlation_test;
    for (int i = 0; i < 3; ++i)
        m.damping[i] = damping[i] <= 1.0E-14f ? 1.0f : damping[i];
}

void ranges_card(Run& run, const model::CardImage& card)
{
    std::array<float, 5> ranges{};
    if (!read_fields(run, card, RANGES_CARD, ranges[0], ranges[1], ranges[2], ranges[3],
                     ranges[4]))
        return;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        run.model.angle_ranges[i] = ranges[i] <= 1.0E-10f ? DEFAULT_ANGLE_RANGES[i] : ranges[i];
}

void gener_card(Run& run, const model::CardImage& card)
{
    if (connectivity_card_too_late(run, card))
        return;
    int space_group = 0, punched_unit = 0, print = 0;
    // The unit is read to check the field, then replaced: the space-group file is always 10.
    if (!read_fields(run, card, GENER_CARD, space_group, punched_unit, print))
        return;

    model::JobModel& m = run.model;
    m.connectivity_state = model::CONNECTIVITY_PENDING;
    m.space_group = space_group;
    m.symmetry_unit = model::SYMMETRY_FILE_UNIT;
    m.gener_print = print;
    run_symmetry_expansion(run);
}

void files_card(Run& run, const model::CardImage& card)
{
    int unit = 0, nfilea = 0;
    if (!read_fields(run, card, FILES_CARD, unit, nfilea))
        return;

    model::JobModel& m = run.model;
    if (unit == 0)
        unit = m.input_unit;
    // Reading the listing back as cards would feed every message in as a new card.
    io::Unit* source = unit == m.listing_unit ? nullptr : run.units.for_reading(unit);
    // The deck and units 9 and 10 go on from where they stand; any other unit starts again.
    const bool rewound = unit != 9 && unit != model::SYMMETRY_FILE_UNIT && unit != m.input_unit;
    // A unit rewound twice with no card of the deck, 9 or 10 read in between starts the
    // same cards again, and they lead back to it: the job would never end.
    const std::size_t slot = static_cast<std::size_t>(unit + 99);
    const bool read_again = source != nullptr && rewound && m.units_rewound.test(slot);
    if (source == nullptr || read_again) {
        page::write(run, read_again ? FILE_READ_AGAIN : FILE_NOT_READABLE, unit);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        m.reading_unit = m.input_unit;
    } else {
        if (rewound) {
            source->rewind();
            m.units_rewound.set(slot);
        }
        m.reading_unit = unit;
    }
    if (nfilea == 0)
        return;
    // Parameter cards written into the deck, the listing, the structure-plot file, the
    // space-group file or another output of the run would corrupt them.
    if (nfilea == m.input_unit || nfilea == m.listing_unit ||
        nfilea == model::STRUCTURE_FILE_UNIT || nfilea == model::SYMMETRY_FILE_UNIT ||
        run.units.is_protected(nfilea)) {
        page::write(run, PARAMETERS_NOT_WRITABLE, nfilea);
        page::write_card_image(run, card);
        ++m.fatal_errors;
        return;
    }
    m.nfilea = nfilea;
}

void method_card(Run& run, const model::CardImage& card)
{
    int step_rule = 0, apid_start = 0, starts_per_set = 0;
    if (!read_fields(run, card, METHOD_CARD, step_rule, apid_start, starts_per_set))
        return;
    model::JobModel& m = run.model;
    m.method_present = 1;
    m.step_rule = step_rule;
    m.apid_start = apid_start;
    m.starts_per_set = starts_per_set;
    m.method_card = card;
}

void check_method_card(Run& run)
{
    model::JobModel& m = run.model;
    if (m.method_present == 0)
        return;
    auto error = [&](const io::Layout& layout, auto... value) {
        page::write(run, layout, value...);
        page::write_card_image(run, m.method_card);
        ++m.fatal_errors;
    };
    if (m.step_rule != 0 && m.step_rule != 1)
        error(BAD_STEP_RULE, m.step_rule);
    if (m.apid_start != 0 && m.apid_start != 1)
        error(BAD_APID_START, m.apid_start);
    if (m.starts_per_set < 0 || m.starts_per_set > MAX_STARTS_PER_SET)
        error(BAD_STARTS_PER_SET, m.starts_per_set);
    if (m.apid_sets <= 0) {
        if (m.apid_start != 0 || m.starts_per_set != 0) {
            page::write(run, START_FIELDS_IGNORED);
            page::write_card_image(run, m.method_card);
        }
        m.apid_start = 0;
        m.starts_per_set = 0;
        return;
    }
    if (m.apid_start == 1 && m.connectivity_state == model::CONNECTIVITY_NONE)
        error(STAGED_WITHOUT_CONNECTIVITY);
}

}  // namespace zor::deck
