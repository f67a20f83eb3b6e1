#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace velleaf {

/// The path of the PDF named at launch, held until the page takes it once.
class LaunchPdf {
  public:
    /// Stores `path`, replacing what was held.
    void put(std::string path);
    /// The held path, leaving the slot empty; nullopt when nothing is held.
    std::optional<std::string> take();

  private:
    std::mutex mutex_;
    std::optional<std::string> path_;
};

} // namespace velleaf
