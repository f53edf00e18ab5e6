// What a file holds that the deck does not take as it is: partly occupied rows at one
// position, sites outside the framework, labels too long for an ATOM card.
#pragma once

#include <string>
#include <vector>

#include "exchange/import_structure.hpp"

namespace zor::exchange {

// Partly occupied rows of one kind at one position become one site, with a warning.
void merge_partial_rows(Structure& s, std::vector<std::string>& warnings);

// Leaves out the sites that are not part of the framework, named in one warning.
void leave_out_extra_framework(Structure& s, std::vector<std::string>& warnings);

// A warning for every site still partly occupied or in a disorder group.
void warn_partial_sites(const std::vector<Site>& sites, std::vector<std::string>& warnings);

// Labels longer than six characters shortened to unique ones, with the mapping in a warning.
void shorten_labels(std::vector<Site>& sites, std::vector<std::string>& warnings);

}  // namespace zor::exchange
