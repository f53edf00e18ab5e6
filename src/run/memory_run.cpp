// The set-up of a run in memory.
#include "run/memory_run.hpp"

namespace zor {

// Builds a run whose deck, listing and other main outputs are in-memory units, with files
// connected only where the setup names them. The unit numbers come from the new run's own model,
// and memory_text later reads back what was written.
std::unique_ptr<Run> make_memory_run(std::vector<std::string> deck, const MemoryRunSetup& setup)
{
    auto run = std::make_unique<Run>();
    const model::JobModel& m = run->model;
    run->units.open_memory(m.input_unit, std::move(deck));
    run->units.open_memory(m.listing_unit, {}, true);
    run->units.open_memory(m.nfilea);
    run->units.open_memory(model::STRUCTURE_FILE_UNIT);
    // A folder that cannot exist: no fort.N is found.
    run->units.set_folder(setup.folder.empty() ? "/nonexistent-zor76-run-folder" : setup.folder);
    // A named symmetry file wins, and the fallback is then not even registered.
    if (!setup.symmetry_file.empty())
        run->units.connect(model::SYMMETRY_FILE_UNIT, setup.symmetry_file);
    else if (!setup.symmetry_fallback.empty())
        run->units.set_fallback(model::SYMMETRY_FILE_UNIT, setup.symmetry_fallback);
    for (const auto& [n, path] : setup.units)
        run->units.connect(n, path);
    run->console.capture();
    run->clock.fixed_text = setup.date;
    return run;
}

std::string memory_text(Run& run, int n)
{
    // A unit that cannot be had for reading gives an empty text, just like one with nothing
    // written.
    const io::Unit* unit = run.units.for_reading(n);
    return unit ? unit->memory_output() : std::string();
}

}  // namespace zor
