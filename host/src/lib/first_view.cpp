#include "first_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace velleaf {
namespace {

using json = nlohmann::json;

// The page's own constants (reader/render.js, reader/state.js, reader/page-tone.js).
constexpr int kStageMargin = 48;
constexpr double kZoomMin = 0.5;
constexpr double kZoomMax = 4;
constexpr const char* kTones[] = {"paper", "sepia", "night"};

constexpr char kBoxMagic[] = "VRBX";
constexpr char kPictureMagic[] = "VRPX";
constexpr char kFailureMagic[] = "VRNO";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kBoxReplySize = kMagicSize + 4 + 2 * sizeof(double);
constexpr std::size_t kPictureHeaderSize = kMagicSize + 8;
// PDF's own limit on a page's side is 14 400 points; user units can make it larger.
constexpr double kMaxPagePoints = 1e7;

const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

/// A JSON number the page's Number.isInteger would accept, within int range.
std::optional<int> integer_value(const json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < 1 || d > 1e9) {
        return std::nullopt;
    }
    return static_cast<int>(d);
}

template <typename T>
void append(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T>
T read_at(std::string_view bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

bool picture_fits(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxRenderSide && height <= kMaxRenderSide &&
           width * height <= kMaxRenderPixels;
}

} // namespace

std::optional<StoredView> stored_view(std::string_view data_text, const std::string& doc_id) {
    StoredView view;
    if (data_text.empty()) {
        return view;
    }
    const json data = json::parse(data_text, nullptr, false);
    if (!data.is_object()) {
        return std::nullopt;
    }
    const json* progress = member(data, "progress");
    const json* record = progress && progress->is_object() ? member(*progress, doc_id.c_str())
                                                           : nullptr;
    if (record && record->is_object()) {
        if (const json* page = member(*record, "page")) {
            view.page = integer_value(*page).value_or(1);
        }
        if (const json* zoom = member(*record, "zoom"); zoom && zoom->is_number()) {
            const double z = zoom->get<double>();
            if (std::isfinite(z) && z > 0) {
                view.zoom = std::min(kZoomMax, std::max(kZoomMin, z));
            }
        }
        if (const json* fit = member(*record, "fit"); fit && fit->is_string()) {
            view.fit_width = fit->get<std::string>() == "width";
        }
    }
    const json* settings = member(data, "settings");
    if (settings && settings->is_object()) {
        const json* spread = member(*settings, "spread");
        view.spread = spread && spread->is_boolean() && spread->get<bool>();
        if (const json* tone = member(*settings, "tone"); tone && tone->is_string()) {
            for (const char* known : kTones) {
                if (tone->get<std::string>() == known) {
                    view.tone = known;
                }
            }
        }
    }
    return view;
}

std::optional<StageLook> stage_look(std::string_view tone) {
    if (tone != "paper") {
        return std::nullopt;
    }
    // styles.css: --paper-bg, --paper-bg-deep and --shadow-page of the root.
    return StageLook{0xf4ecd8, 0xeadfc4, {{6, 24, 0x5a4628, 0.28}, {2, 6, 0x5a4628, 0.18}}};
}

int first_page(const StoredView& view, int pages) {
    return view.page >= 1 && view.page <= pages ? view.page : 1;
}

int view_start(int page, bool spread) {
    if (!spread) {
        return page;
    }
    if (page <= 1) {
        return 1;
    }
    return page % 2 == 0 ? page : page - 1;
}

std::optional<PagePlacement> place_first_view(const StageFrame& frame, const PageBox& box,
                                              int pages, const StoredView& view) {
    if (frame.scale < 1 || pages < 1 || !(box.width > 0) || !(box.height > 0)) {
        return std::nullopt;
    }
    const int start = view_start(first_page(view, pages), view.spread);
    if (view.spread && start > 1 && start + 1 <= pages) {
        return std::nullopt; // Two pages side by side: composed by the page alone.
    }
    // The same operations in the same order as the page, so the same doubles come out.
    const double avail_w = frame.width - kStageMargin;
    const double avail_h = frame.height - kStageMargin;
    const int columns = view.spread && pages > 1 ? 2 : 1;
    const double base = std::min(avail_h / box.height, avail_w / (box.width * columns));
    const double scale = base * view.zoom;
    const double ratio = frame.scale;
    const double width = box.width * (scale * ratio);
    const double height = box.height * (scale * ratio);
    PagePlacement placed;
    placed.page = start;
    placed.scale = scale;
    if (!(width >= 1 && height >= 1 && width <= kMaxRenderSide && height <= kMaxRenderSide)) {
        return std::nullopt;
    }
    placed.pixel_width = static_cast<int>(std::floor(width));
    placed.pixel_height = static_cast<int>(std::floor(height));
    placed.css_width = static_cast<int>(std::floor(width / ratio));
    placed.css_height = static_cast<int>(std::floor(height / ratio));
    if (!picture_fits(placed.pixel_width, placed.pixel_height) || placed.css_width > frame.width ||
        placed.css_height > frame.height) {
        return std::nullopt;
    }
    placed.x = (frame.width - placed.css_width) / 2.0;
    placed.y = (frame.height - placed.css_height) / 2.0;
    return placed;
}

std::string encode_render_request(const RenderRequest& request) {
    std::string out;
    append(out, request.page);
    append(out, request.width);
    append(out, request.height);
    append(out, request.scale);
    return out;
}

std::optional<RenderRequest> decode_render_request(std::string_view bytes) {
    if (bytes.size() != kRenderRequestSize) {
        return std::nullopt;
    }
    RenderRequest request{read_at<std::uint32_t>(bytes, 0), read_at<std::uint32_t>(bytes, 4),
                          read_at<std::uint32_t>(bytes, 8), read_at<double>(bytes, 12)};
    if (request.page == 0 || request.page > 1'000'000'000u) {
        return std::nullopt;
    }
    if (request.asks_box()) {
        return request.scale == 0 ? std::optional(request) : std::nullopt;
    }
    // A point drawn larger than the largest picture is not a page anybody asks for.
    if (!picture_fits(request.width, request.height) || !std::isfinite(request.scale) ||
        !(request.scale > 0) || request.scale > kMaxRenderSide) {
        return std::nullopt;
    }
    return request;
}

std::string encode_box_reply(std::uint32_t pages, const PageBox& box) {
    std::string out(kBoxMagic, kMagicSize);
    append(out, pages);
    append(out, box.width);
    append(out, box.height);
    return out;
}

std::string encode_picture_header(std::uint32_t width, std::uint32_t height) {
    std::string out(kPictureMagic, kMagicSize);
    append(out, width);
    append(out, height);
    return out;
}

std::string encode_failure_reply() {
    return std::string(kFailureMagic, kMagicSize);
}

void RenderReplyReader::expect(const RenderRequest& request) {
    request_ = request;
    head_.clear();
    pixels_.clear();
    filled_ = 0;
    state_ = State::More;
}

RenderReplyReader::State RenderReplyReader::feed(std::string_view bytes) {
    if (state_ != State::More) {
        // A whole answer is in: anything more is not an answer to anything asked.
        if (!bytes.empty()) {
            state_ = State::Invalid;
        }
        return state_;
    }
    while (!bytes.empty() && state_ == State::More) {
        if (!pixels_.empty()) {
            const std::size_t take = std::min(bytes.size(), pixels_.size() - filled_);
            std::memcpy(pixels_.data() + filled_, bytes.data(), take);
            filled_ += take;
            bytes.remove_prefix(take);
            if (filled_ == pixels_.size()) {
                state_ = State::Picture;
            }
            continue;
        }
        // The header: its magic says how long it is.
        const std::size_t want = head_.size() < kMagicSize ? kMagicSize : [&] {
            if (head_.compare(0, kMagicSize, kBoxMagic) == 0) return kBoxReplySize;
            if (head_.compare(0, kMagicSize, kPictureMagic) == 0) return kPictureHeaderSize;
            return kMagicSize;
        }();
        const std::size_t take = std::min(bytes.size(), want - head_.size());
        head_.append(bytes.data(), take);
        bytes.remove_prefix(take);
        if (head_.size() < want) {
            continue;
        }
        if (head_.size() == kMagicSize) {
            if (head_ == std::string_view(kFailureMagic, kMagicSize)) {
                state_ = State::Failed;
            } else if (head_ != std::string_view(kBoxMagic, kMagicSize) &&
                       head_ != std::string_view(kPictureMagic, kMagicSize)) {
                state_ = State::Invalid;
            }
            continue;
        }
        if (head_.size() == kBoxReplySize && head_.compare(0, kMagicSize, kBoxMagic) == 0) {
            pages_ = read_at<std::uint32_t>(head_, 4);
            box_ = {read_at<double>(head_, 8), read_at<double>(head_, 16)};
            const bool sane = [&](double w, double h) {
                return w > 0 && h > 0 && w <= kMaxPagePoints && h <= kMaxPagePoints;
            }(box_.width, box_.height);
            state_ = request_.asks_box() && pages_ >= 1 && pages_ <= 1'000'000'000u && sane
                         ? State::Box
                         : State::Invalid;
            continue;
        }
        // A picture's header: it must be the size asked for.
        const auto width = read_at<std::uint32_t>(head_, 4);
        const auto height = read_at<std::uint32_t>(head_, 8);
        if (request_.asks_box() || width != request_.width || height != request_.height) {
            state_ = State::Invalid;
            continue;
        }
        pixels_.resize(static_cast<std::size_t>(width) * height * 4);
    }
    if (state_ != State::More && !bytes.empty()) {
        state_ = State::Invalid;
    }
    return state_;
}

} // namespace velleaf
