#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace velleaf {

/// The path of the PDF to open at the page's start: named at launch, or handed over by a
/// later launch before the page was ready to hear of it. Held until the page takes it once.
class LaunchPdf {
  public:
    /// Stores `path`, replacing what was held.
    void put(std::string path);
    /// The held path, leaving the slot empty; nullopt when nothing is held. From now on the
    /// page listens for hand-offs itself.
    std::optional<std::string> take();
    /// Keeps a later launch's path for the page's take, replacing what was held (the latest
    /// launch wins), while the page has not taken yet and so would not hear an event. False
    /// once it has taken: the caller then sends the path to the page as an event.
    bool hand_off(std::string path);

  private:
    std::mutex mutex_;
    std::optional<std::string> path_;
    bool taken_ = false;
};

} // namespace velleaf
