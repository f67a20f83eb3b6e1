#include "launch_pdf.h"

#include <utility>

namespace velleaf {

void LaunchPdf::put(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::optional<std::string> LaunchPdf::take() {
    std::lock_guard lock(mutex_);
    taken_ = true;
    return std::exchange(path_, std::nullopt);
}

bool LaunchPdf::hand_off(std::string path) {
    std::lock_guard lock(mutex_);
    if (taken_) {
        return false;
    }
    path_ = std::move(path);
    return true;
}

} // namespace velleaf
