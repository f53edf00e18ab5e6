// The final models of a run as CIF data blocks, for --cif.
#pragma once

#include <string>
#include <vector>

#include "run/run.hpp"

namespace zor::exchange {

class CifExport {
public:
    // `name` is the experiment's name (blanks become "_"); the block of job j is <name>_j,
    // of set s of an APID job <name>_j_s.
    explicit CifExport(std::string name);

    // A data block of the model as it stands: cell, space group, atom sites, R and SIGMA,
    // and every distance with its prescribed and its refined value.
    void add_final_model(const Run& run);

    int model_count() const { return model_count_; }
    // The CIF text of the models added so far and not taken.
    std::string text() const;
    // The file's first line, and then the blocks added since the last call: the file is
    // written as the models come.
    static std::string first_line();
    std::string take_blocks();

private:
    std::string name_;
    std::vector<std::string> blocks_;
    int model_count_ = 0;
};

// Whether the file at `path` is a CIF that CifExport wrote (it may be replaced).
bool is_run_cif(const std::string& path);

}  // namespace zor::exchange
