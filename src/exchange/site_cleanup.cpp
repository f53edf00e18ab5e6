// What a file holds that the deck does not take as it is: partly occupied rows at one
// position, sites outside the framework, labels too long for an ATOM card.
#include "exchange/site_cleanup.hpp"

#include <gemmi/sprintf.hpp>

#include <algorithm>

#include "exchange/site_symmetry.hpp"

namespace zor::exchange {
namespace {

std::size_t oxygen_neighbours(const Structure& s, const Site& t)
{
    std::size_t n = 0;
    for (const Site& o : s.sites)
        if (o.oxygen)
            n += images_near(s.cell, s.ops, o.xyz, t.xyz, t.cutoff).size();
    return n;
}

}  // namespace

// Partly occupied rows of one kind (T or oxygen) at one position, such as Si/Al disorder
// written as two rows, are one site: the row of largest occupancy, Si on a tie.
void merge_partial_rows(Structure& s, std::vector<std::string>& warnings)
{
    std::vector<Site>& sites = s.sites;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        std::vector<std::size_t> group{i};
        for (std::size_t j = i + 1; j < sites.size(); ++j)
            if (sites[j].oxygen == sites[i].oxygen &&
                !images_near(s.cell, s.ops, sites[j].xyz, sites[i].xyz, SAME_ATOM_DISTANCE)
                     .empty())
                group.push_back(j);
        if (group.size() == 1 ||
            std::any_of(group.begin(), group.end(),
                        [&](std::size_t k) { return !(sites[k].occupancy < 1.0); }))
            continue;
        std::size_t kept = group.front();
        double total = 0;
        for (std::size_t k : group) {
            total += sites[k].occupancy;
            const Site& c = sites[k];
            const Site& b = sites[kept];
            if (c.occupancy > b.occupancy ||
                (c.occupancy == b.occupancy && c.type == "SI" && b.type != "SI"))
                kept = k;
        }
        std::string names;
        for (std::size_t k : group)
            names += (names.empty() ? "" : ", ") + sites[k].label + " (" + sites[k].type + " " +
                     gemmi::to_str(sites[k].occupancy) + ")";
        warnings.push_back("sites " + names + " share one position: imported as one " +
                           sites[kept].type + " site " + sites[kept].label);
        Site merged = sites[kept];
        merged.occupancy = std::min(total, 1.0);
        sites[i] = merged;
        for (auto k = group.rbegin(); k != group.rend() && *k != i; ++k)
            sites.erase(sites.begin() + static_cast<std::ptrdiff_t>(*k));
    }
}

// Sites that are not part of the framework: a cation with no oxygen neighbour, or of an
// element without a T-O length that is not bonded to four oxygens; then an oxygen bonded to
// no T site of the framework (water, anions). They are left out, named in one warning.
void leave_out_extra_framework(Structure& s, std::vector<std::string>& warnings)
{
    std::vector<bool> extra(s.sites.size(), false);
    for (std::size_t i = 0; i < s.sites.size(); ++i) {
        const Site& t = s.sites[i];
        if (t.oxygen)
            continue;
        const std::size_t n = oxygen_neighbours(s, t);
        extra[i] = n == 0 || (t.bond <= 0 && n != 4);
    }
    for (std::size_t i = 0; i < s.sites.size(); ++i) {
        const Site& o = s.sites[i];
        if (!o.oxygen)
            continue;
        bool bonded = false;
        for (std::size_t j = 0; j < s.sites.size() && !bonded; ++j)
            bonded = !s.sites[j].oxygen && !extra[j] &&
                     !images_near(s.cell, s.ops, s.sites[j].xyz, o.xyz, s.sites[j].cutoff).empty();
        extra[i] = !bonded;
    }
    std::vector<Site> kept;
    std::string names;
    for (std::size_t i = 0; i < s.sites.size(); ++i) {
        if (!extra[i])
            kept.push_back(s.sites[i]);
        else
            names += (names.empty() ? "" : ", ") + s.sites[i].label + " (" + s.sites[i].type + ")";
    }
    if (names.empty() || kept.empty())
        return;
    warnings.push_back("left out the sites that are not part of the framework: " + names +
                       " (--keep-all keeps them)");
    s.sites = kept;
}

void warn_partial_sites(const std::vector<Site>& sites, std::vector<std::string>& warnings)
{
    for (const Site& site : sites) {
        if (site.occupancy < 1.0)
            warnings.push_back("site " + site.label + " is partly occupied (" +
                               gemmi::to_str(site.occupancy) +
                               "): imported at its position as a whole atom");
        else if (!site.disorder_group.empty())
            warnings.push_back("site " + site.label + " is disordered (group " +
                               site.disorder_group + "): imported at its position");
    }
}

// Labels longer than the 6 columns of an ATOM card: their first six characters, or a shorter
// start and a number where that label is taken.
void shorten_labels(std::vector<Site>& sites, std::vector<std::string>& warnings)
{
    constexpr std::size_t WIDTH = 6;
    auto taken = [&](const std::string& label, std::size_t except) {
        for (std::size_t i = 0; i < sites.size(); ++i)
            if (i != except && sites[i].label == label)
                return true;
        return false;
    };
    std::string mapping;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string full = sites[i].label;
        if (full.size() <= WIDTH)
            continue;
        std::string label = full.substr(0, WIDTH);
        for (int n = 1; taken(label, i) || label.size() > WIDTH; ++n) {
            const std::string number = std::to_string(n);
            label = full.substr(0, WIDTH - std::min(number.size(), WIDTH)) + number;
        }
        sites[i].label = label;
        mapping += (mapping.empty() ? "" : ", ") + full + " -> " + label;
    }
    if (!mapping.empty())
        warnings.push_back("labels shortened to the 6 columns of an ATOM card: " + mapping);
}

}  // namespace zor::exchange
