#include "page_manifest.h"

#include <algorithm>
#include <iterator>

namespace velleaf {

std::vector<std::string> read_manifest(std::istream& in) {
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() != '#') {
            keys.push_back(line);
        }
    }
    return keys;
}

std::string KeySetDifference::describe() const {
    std::string text;
    const auto list = [&text](const char* label, const std::vector<std::string>& keys) {
        if (keys.empty()) {
            return;
        }
        text += text.empty() ? "" : "; ";
        text += label;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            text += (i == 0 ? " " : ", ") + keys[i];
        }
    };
    list("missing:", missing);
    list("extra:", extra);
    return text;
}

KeySetDifference compare_key_sets(std::vector<std::string> expected,
                                  std::vector<std::string> actual) {
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    KeySetDifference diff;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(diff.missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(diff.extra));
    return diff;
}

} // namespace velleaf
