// The deck reader in cards per second and the listing writer in records per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_run.hpp"
#include "deck/datin.hpp"
#include "driver/cycle_listings.hpp"
#include "driver/job_driver.hpp"
#include "driver/refined_deck.hpp"
#include "driver/structure_file.hpp"
#include "geometry/metric_tensor.hpp"
#include "io/units.hpp"
#include "listing/job_parameters.hpp"
#include "page/pages.hpp"
#include "refine/normal_equations.hpp"

namespace zor::bench {

std::vector<std::string> example_deck(const std::string& name)
{
    std::vector<std::string> records;
    io::read_text_records(std::string(ZOR_SOURCE_DIR) + "/examples/" + name + ".ZOR", records);
    return records;
}

namespace {

// The job driver's steps with nothing listed or refined: only the deck is read.
driver::JobSteps reading_only()
{
    driver::JobSteps steps;
    steps.specifications_listing = [](Run&) {};
    steps.cycle.parameter_listing = [](Run&) {};
    steps.refine_cycles = [](Run&, const refine::CycleHooks&) {};
    steps.after_apid_cycle = [](Run&) {};
    steps.translate_model = [](Run&) { return false; };
    return steps;
}

// Reads the whole deck again.
void read_deck(Run& run)
{
    run.units.for_reading(7)->rewind();
    driver::job_driver(run, reading_only());
}

void deck_reader(benchmark::State& state, std::vector<std::string> deck)
{
    const auto cards = static_cast<std::int64_t>(deck.size());
    BenchRun r(std::move(deck));
    for (auto _ : state)
        read_deck(*r);
    state.SetItemsProcessed(state.iterations() * cards);
}

// Atoms of a chain job with four times as many distances, at most 400: at 98 atoms the job
// has 392 distances and 300 variables, at 200 atoms 400 distances, the limits.
void BM_DeckReader_Chain(benchmark::State& state)
{
    const int atoms = static_cast<int>(state.range(0));
    std::vector<std::string> deck = chain_job(atoms, 0, std::min(4 * atoms, 400));
    deck.push_back(card("FINISH"));
    deck_reader(state, std::move(deck));
}
BENCHMARK(BM_DeckReader_Chain)->Arg(12)->Arg(48)->Arg(98)->Arg(200);

// A framework: symmetry from the space-group file and the distances from the connectivity.
void BM_DeckReader_MFI(benchmark::State& state) { deck_reader(state, example_deck("MFI")); }
BENCHMARK(BM_DeckReader_MFI);

// One block of the refined deck (with its structure-file block) and one of the structure
// file alone, for the MFI model with its cell refined: what DECK_MODE 2 adds to every cycle.
void BM_RefinedDeckBlock_MFI(benchmark::State& state)
{
    BenchRun r(example_deck("MFI"));
    deck::datin(*r);
    for (auto _ : state)
        driver::write_refined_deck(*r);
}
BENCHMARK(BM_RefinedDeckBlock_MFI);

void BM_StructureFileBlock_MFI(benchmark::State& state)
{
    BenchRun r(example_deck("MFI"));
    deck::datin(*r);
    for (auto _ : state)
        driver::write_structure_file(*r);
}
BENCHMARK(BM_StructureFileBlock_MFI);

// Records the specifications listing of the deck's first job writes, counted once on a
// listing in memory.
std::int64_t specification_records(const std::vector<std::string>& deck)
{
    BenchRun r(deck);
    r.run->units.open_memory(12, {}, true);
    driver::job_driver(*r, reading_only());
    r.run->units.for_reading(7)->rewind();
    deck::datin(*r);
    const std::string before = r.run->units.for_reading(12)->memory_output();
    listing::specifications_listing(*r);
    const std::string after = r.run->units.for_reading(12)->memory_output();
    return std::count(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end(),
                      '\n');
}

void specifications(benchmark::State& state, const std::vector<std::string>& deck)
{
    const std::int64_t records = specification_records(deck);
    BenchRun r(deck);
    driver::job_driver(*r, reading_only());
    r.run->units.for_reading(7)->rewind();
    deck::datin(*r);
    const int page = r.model().page_number;
    const int lines = r.model().line_count;
    for (auto _ : state) {
        r.model().page_number = page;
        r.model().line_count = lines;
        listing::specifications_listing(*r);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void BM_ListingWriter_SpecificationsMFI(benchmark::State& state)
{
    specifications(state, example_deck("MFI"));
}
BENCHMARK(BM_ListingWriter_SpecificationsMFI);

void BM_ListingWriter_SpecificationsChain(benchmark::State& state)
{
    const int atoms = static_cast<int>(state.range(0));
    specifications(state, chain_job(atoms, 0, std::min(4 * atoms, 400)));
}
BENCHMARK(BM_ListingWriter_SpecificationsChain)->Arg(12)->Arg(48)->Arg(98)->Arg(200);

// The distance listing of one cycle of MFI: 146 distances and the tetrahedra of its twelve
// T atoms, their bonds, edges and angles, in records per second.
void BM_ListingWriter_DistancesMFI(benchmark::State& state)
{
    BenchRun r(example_deck("MFI"));
    model::JobModel& m = r.model();
    m.deg_to_rad = model::DEG_TO_RAD;
    m.r_limit = model::R_LIMIT_VALUE;
    deck::datin(*r);
    m.listing_unit = 12;
    m.current_cycle = 1;
    geometry::build_metric_tensor(m);
    refine::normal_equations(*r);
    // Counted once on a listing in memory.
    r.run->units.open_memory(13, {}, true);
    m.listing_unit = 13;
    driver::distance_listing(*r);
    const std::string text = r.run->units.for_reading(13)->memory_output();
    const auto records = std::count(text.begin(), text.end(), '\n');
    m.listing_unit = 12;
    const int page = m.page_number;
    for (auto _ : state) {
        m.page_number = page;
        m.line_count = 0;
        driver::distance_listing(*r);
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_ListingWriter_DistancesMFI);

// One record of a typical row: labels, reals and an integer.
void BM_ListingWriter_Row(benchmark::State& state)
{
    static const io::Layout ROW{"(TR1,A6,'-',A6,3F10.4,F8.3,I5,E13.5)"};
    BenchRun r;
    const model::Label a("SI1"), b("O12");
    float x = 1.6123f;
    for (auto _ : state) {
        page::write(*r, ROW, a, b, x, x * 2, x * 3, 145.25f, 12, 1.0e-4f);
        x += 1.0e-6f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListingWriter_Row);

}  // namespace
}  // namespace zor::bench
