#pragma once

#include <cstdint>
#include <optional>

namespace velleaf {

/// Whether the user has just clicked or pressed a key in the window, as the toolkit saw it:
/// input a script in the page cannot make. Each such input lets the page open one outside
/// address (a link it followed), and only for a short while, as a browser allows a pop-up.
class UserActivation {
  public:
    /// How long an input lets an address be opened, in microseconds (a browser's "transient
    /// activation" lasts as long): time for a page that is busy to answer the click.
    static constexpr std::int64_t kLifetimeUs = 5'000'000;

    /// The user clicked or pressed a key at `now_us` (a monotonic clock).
    void note_input(std::int64_t now_us) { at_ = now_us; }

    /// True, once, when an input came less than kLifetimeUs before `now_us`.
    bool consume(std::int64_t now_us) {
        const bool fresh = at_ && now_us >= *at_ && now_us - *at_ < kLifetimeUs;
        at_.reset();
        return fresh;
    }

  private:
    std::optional<std::int64_t> at_;
};

} // namespace velleaf
