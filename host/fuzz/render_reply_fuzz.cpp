// The renderer's side of the first view: the requests it decodes, and the replies the host
// reads from it (a renderer taken over by a hostile PDF may answer anything). The first bytes
// choose what is asked and how the rest is cut into pieces.
#include "first_view.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velleaf::RenderReplyReader;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() >= velleaf::kRenderRequestSize) {
        if (const auto r = velleaf::decode_render_request(input.substr(0, velleaf::kRenderRequestSize))) {
            // A request the renderer accepts never asks for more than the limits.
            if (!r->asks_box() && std::uint64_t(r->width) * r->height > velleaf::kMaxRenderPixels) {
                std::abort();
            }
        }
    }
    if (input.size() < 3) {
        return 0;
    }
    const velleaf::RenderRequest asked{1, std::uint32_t(input[0] & 7), std::uint32_t(input[1] & 7)};
    const std::size_t step = 1 + std::size_t(std::uint8_t(input[2]));
    input.remove_prefix(3);
    RenderReplyReader reader;
    reader.expect(asked.width && asked.height ? asked : velleaf::RenderRequest{1, 0, 0});
    auto state = RenderReplyReader::State::More;
    while (!input.empty()) {
        const auto piece = input.substr(0, step);
        input.remove_prefix(piece.size());
        state = reader.feed(piece);
        if (state == RenderReplyReader::State::Invalid) {
            break;
        }
    }
    if (state == RenderReplyReader::State::Picture &&
        reader.take_pixels().size() != std::size_t(asked.width) * asked.height * 4) {
        std::abort();
    }
    if (state == RenderReplyReader::State::Box && (reader.pages() == 0 || !(reader.box().width > 0))) {
        std::abort();
    }
    return 0;
}
