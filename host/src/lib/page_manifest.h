#pragma once

#include <istream>
#include <string>
#include <vector>

namespace velleaf {

/// The keys listed in a manifest: one a line; blank lines and lines starting with "#" skipped.
std::vector<std::string> read_manifest(std::istream& in);

/// What a set of keys lacks and has in excess against the manifest, each sorted.
struct KeySetDifference {
    std::vector<std::string> missing;
    std::vector<std::string> extra;

    bool empty() const { return missing.empty() && extra.empty(); }
    /// One readable message naming every missing and every extra key.
    std::string describe() const;
};

KeySetDifference compare_key_sets(std::vector<std::string> expected,
                                  std::vector<std::string> actual);

} // namespace velleaf
