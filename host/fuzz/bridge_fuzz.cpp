// Bridge dispatch: any message text the page could post, run as the host runs it. The data
// file lies in a folder of its own that the harness empties first; save_data is left out, as
// writing and flushing a file per input would slow the search to a crawl.
#include "bridge_protocol.h"
#include "json_depth.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto call = velleaf::parse_bridge_call(input);
    if (std::holds_alternative<velleaf::Refusal>(call)) {
        (void)velleaf::reply_error(std::get<velleaf::Refusal>(call).text);
        return 0;
    }
    if (velleaf::json_nests_deeper_than(input)) {
        std::abort(); // A deep message must never reach dispatch.
    }
    const auto* invoke = std::get_if<velleaf::InvokeCall>(&std::get<velleaf::BridgeCall>(call));
    if (!invoke || invoke->command == "save_data") {
        return 0;
    }
    static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                              ("velleaf-fuzz-" + std::to_string(::getpid())) /
                                              "data.json";
    static velleaf::LaunchPdf launch_pdf;
    launch_pdf.put("/tmp/a.pdf");
    velleaf::CommandContext context{launch_pdf, [] { return file; }};
    (void)velleaf::run_command(*invoke, context);
    (void)velleaf::event_script(invoke->command, invoke->args);
    return 0;
}
