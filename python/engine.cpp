// The compiled part of the Python package: a run of a deck and the import of a CIF over the
// program's own engine. The package's __init__.py gives them their Python shape; here every
// run is made, run with the GIL released and read out into plain values.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "exchange/cif_export.hpp"
#include "exchange/cif_import.hpp"
#include "frontend/deck_runs.hpp"
#include "frontend/program_end.hpp"
#include "frontend/run_files.hpp"
#include "frontend/run_outputs.hpp"
#include "io/files.hpp"
#include "run/memory_run.hpp"

namespace py = pybind11;

namespace zor::python {
namespace {

namespace fs = std::filesystem;

using Site = std::tuple<std::string, std::string, float, float, float>;

// A final model as the run left it at its final listing.
struct ModelValues {
    std::array<float, 6> cell{};
    int space_group = 0;  // 0 without symmetry generated from a space group
    std::vector<Site> sites;
    float r = 0.0f;
    float sigma = 0.0f;
    int job = 0;
    int set = 0;
    std::string cif;  // the model's own CIF data block
};

struct RunValues {
    std::string listing;
    std::string refined_deck;
    std::string structure_file;
    std::string cif;
    std::string svg;
    std::vector<std::string> summary_lines;
    std::vector<ModelValues> models;
    std::vector<std::string> console;
    int exit_status = 0;
};

struct DeckRequest {
    std::vector<std::string> cards;  // a deck given as text
    std::string path;                // or a deck file
    std::string name;                // the experiment name of a text deck
    std::string folder;              // and its folder
    std::string date;
    std::string symmetry_file;
    std::string symmetry_fallback;   // the package's space-group file
    std::vector<std::pair<int, std::string>> units;
    bool write = false;
};

std::string trimmed(std::string_view s)
{
    const std::size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return "";
    return std::string(s.substr(start, s.find_last_not_of(' ') - start + 1));
}

ModelValues model_values(const Run& run, const std::string& name)
{
    const model::JobModel& m = run.model;
    ModelValues v;
    for (std::size_t p = 0; p < 6; ++p)
        v.cell[p] = p < 3 ? m.cell[p] : m.cell[p] / m.deg_to_rad;
    v.space_group = model::symmetry_generated(m) ? m.symmetry_set.space_group : 0;
    for (int n = 1; n <= m.atom_count; ++n) {
        const int type = m.atom_type[n];
        const std::string type_name = type >= 1 && type <= m.atom_type_count
                                          ? trimmed(m.atom_type_names[type].view())
                                          : "";
        v.sites.emplace_back(trimmed(m.atom_label[n].view().substr(0, 6)), type_name,
                             m.atom_xyz[n][0], m.atom_xyz[n][1], m.atom_xyz[n][2]);
    }
    v.r = m.r_factor;
    v.sigma = m.sigma;
    v.job = run.progress.job;
    v.set = run.progress.set;
    exchange::CifExport one(name);
    one.add_final_model(run);
    v.cif = one.text();
    return v;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The deck that runs for a deck file, as on the command line: <name>.ZOR in its folder.
std::string folder_of(const std::string& path)
{
    const fs::path deck(path);
    return deck.has_parent_path() ? deck.parent_path().string() : ".";
}

// Reads a deck file into cards; "" or the command line's message.
std::string read_deck(const std::string& path, std::vector<std::string>& cards,
                      std::string& deck_file)
{
    std::string why;
    std::unique_ptr<io::InputFile> named = io::InputFile::open(path, why);
    if (!named)
        return "zor76: cannot read the deck " + path + ": " + why;
    const std::string name = frontend::experiment_name(fs::path(path).filename().string());
    if (name.empty())
        return "zor76: the deck name " + fs::path(path).filename().string() +
               " gives no experiment name (nothing before its first \".\")";
    why = frontend::find_deck(folder_of(path), name, deck_file);
    if (!why.empty())
        return "zor76: " + frontend::OpenFailure{"", why}.console_line();
    std::unique_ptr<io::InputFile> deck = io::InputFile::open(folder_of(path) + "/" + deck_file, why);
    if (!deck)
        return "zor76: " + frontend::OpenFailure{deck_file, why}.console_line();
    try {
        why = io::text_problem(*deck);
        if (!why.empty())
            return "zor76: the deck " + deck_file + " cannot be run: " + why;
        std::string record;
        while (deck->read_record(record))
            cards.push_back(record);
    } catch (const io::Error& e) {
        return "zor76: " + std::string(e.what());
    }
    return "";
}

// The run of a deck with every output kept in memory; with `write` the run's own files are
// written beside the deck file as a command-line run writes them.
RunValues run_deck(DeckRequest request)
{
    RunValues values;
    const bool from_file = !request.path.empty();
    const std::string folder = from_file ? folder_of(request.path) : request.folder;
    const std::string name =
        from_file ? frontend::experiment_name(fs::path(request.path).filename().string())
                  : request.name;
    frontend::RunOutputs outputs({true, true, true}, folder, name, request.path,
                                 frontend::RunOutputs::Destination::memory);
    std::unique_ptr<Run> run;
    if (request.write) {
        frontend::Options options;
        options.deck = request.path;
        options.date = request.date;
        options.symmetry_file = request.symmetry_file;
        options.units = request.units;
        // The shipped space-group file is the package's, wherever the interpreter is.
        std::error_code error;
        if (options.symmetry_file.empty() && !fs::exists(folder + "/fort.10", error))
            options.symmetry_file = request.symmetry_fallback;
        run = std::make_unique<Run>();
        run->console.capture();
        run->final_model = [&values, &name](const Run& r) {
            values.models.push_back(model_values(r, name));
        };
        values.exit_status = frontend::run_deck(*run, options, outputs);
        if (values.exit_status != frontend::EXIT_OPEN_FAILED) {
            const std::string base = folder + "/" + name;
            values.listing = file_text(base + ".OUT");
            values.refined_deck = file_text(base + ".NEW");
            values.structure_file = file_text(base + ".CNT");
        }
    } else {
        // A text deck is named as the deck the command line would run for its name.
        std::string deck_file = name + ".ZOR";
        if (from_file) {
            const std::string problem = read_deck(request.path, request.cards, deck_file);
            if (!problem.empty()) {
                values.console.push_back(problem);
                values.exit_status = frontend::EXIT_OPEN_FAILED;
                return values;
            }
        }
        MemoryRunSetup setup;
        setup.folder = folder;
        setup.symmetry_file = request.symmetry_file;
        setup.symmetry_fallback = request.symmetry_fallback;
        setup.units = request.units;
        setup.date = request.date;
        run = make_memory_run(std::move(request.cards), setup);
        frontend::write_banner(*run, deck_file);
        run->final_model = [&values, &name](const Run& r) {
            values.models.push_back(model_values(r, name));
        };
        values.exit_status = frontend::run_with_outputs(*run, outputs);
        values.listing = memory_text(*run, run->model.listing_unit);
        values.refined_deck = memory_text(*run, run->model.nfilea);
        values.structure_file = memory_text(*run, model::STRUCTURE_FILE_UNIT);
    }
    values.cif = outputs.cif_text();
    values.svg = outputs.picture_text();
    values.summary_lines = outputs.summary_lines();
    for (const std::string& line : run->console.captured())
        values.console.push_back(line);
    return values;
}

// A float as Python shows it: the shortest decimal that reads back as the same float, as
// the summary lines write it, so that a model's R equals its job's.
double shown(float f)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    double d = 0;
    std::from_chars(text, end, d);
    return d;
}

py::tuple shown(const std::array<float, 6>& cell)
{
    return py::make_tuple(shown(cell[0]), shown(cell[1]), shown(cell[2]), shown(cell[3]),
                          shown(cell[4]), shown(cell[5]));
}

py::dict to_dict(const RunValues& v)
{
    py::list models;
    for (const ModelValues& m : v.models) {
        py::dict d;
        d["cell"] = shown(m.cell);
        d["space_group"] = m.space_group > 0 ? py::object(py::int_(m.space_group)) : py::none();
        py::list sites;
        for (const auto& [label, type, x, y, z] : m.sites)
            sites.append(py::make_tuple(label, type, shown(x), shown(y), shown(z)));
        d["sites"] = sites;
        // As the summary lines: no value where the listing shows none.
        d["R"] = std::isfinite(m.r) ? py::object(py::float_(shown(m.r))) : py::none();
        d["SIGMA"] = std::isfinite(m.sigma) ? py::object(py::float_(shown(m.sigma))) : py::none();
        d["job"] = m.job;
        d["set"] = m.set > 0 ? py::object(py::int_(m.set)) : py::none();
        d["cif"] = m.cif;
        models.append(d);
    }
    py::dict d;
    d["listing"] = v.listing;
    d["refined_deck"] = v.refined_deck;
    d["structure_file"] = v.structure_file;
    d["cif"] = v.cif;
    d["svg"] = v.svg;
    d["summary_lines"] = v.summary_lines;
    d["models"] = models;
    d["console"] = v.console;
    d["exit_status"] = v.exit_status;
    return d;
}

py::dict run_deck_binding(std::vector<std::string> cards, std::string path, std::string name,
                          std::string folder, std::string date, std::string symmetry_file,
                          std::string symmetry_fallback,
                          std::vector<std::pair<int, std::string>> units, bool write)
{
    DeckRequest request{std::move(cards),  std::move(path), std::move(name),
                        std::move(folder), std::move(date),
                        std::move(symmetry_file), std::move(symmetry_fallback),
                        std::move(units), write};
    RunValues values;
    {
        py::gil_scoped_release released;
        values = run_deck(std::move(request));
    }
    return to_dict(values);
}

// The deck's cards and the warnings, or the message that refuses the CIF.
py::tuple import_binding(std::string text, std::string path, std::string block,
                         std::vector<std::pair<std::string, float>> bonds, bool keep_all,
                         std::string symmetry_file)
{
    exchange::ImportOptions options;
    options.block = std::move(block);
    options.bonds = std::move(bonds);
    options.keep_all = keep_all;
    options.symmetry_file = std::move(symmetry_file);
    exchange::ImportResult result;
    {
        py::gil_scoped_release released;
        result = path.empty() ? exchange::import_cif_text(text, "the CIF text", options)
                              : exchange::import_cif_file(path, options);
    }
    return py::make_tuple(result.cards, result.warnings, result.error);
}

}  // namespace
}  // namespace zor::python

PYBIND11_MODULE(_engine, m)
{
    m.doc() = "The engine of the zor76 package; use the functions of zor76 itself.";
    m.def("run_deck", &zor::python::run_deck_binding, py::arg("cards"), py::arg("path"),
          py::arg("name"), py::arg("folder"), py::arg("date"), py::arg("symmetry_file"),
          py::arg("symmetry_fallback"), py::arg("units"), py::arg("write"));
    m.def("import_cif", &zor::python::import_binding, py::arg("text"), py::arg("path"),
          py::arg("block"), py::arg("bonds"), py::arg("keep_all"), py::arg("symmetry_file"));
    m.attr("VERSION") = ZOR_VERSION;
}
