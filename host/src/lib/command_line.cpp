/*
 * Sorts a program's arguments into a launch, a help or version request, or an unknown option, and
 * answers all but the launch with text and an exit status. One pass over the arguments yields a
 * verdict without printing anything; answer_command_line then turns that verdict into output on
 * the streams it is given. No state is kept between calls.
 */
#include "command_line.h"

#include <array>
#include <string_view>

#ifndef VELLEAF_VERSION
#error "VELLEAF_VERSION must name the project's version"
#endif

namespace velleaf {
namespace {

/// Options GLib's GApplication reads itself; a D-Bus activation passes the first one alone.
constexpr std::array<std::string_view, 1> kToolkitOptions = {"--gapplication-service"};

// A lone "-" counts as an option, an empty argument as a name. The emptiness test must come first,
// since front() on an empty view is undefined.
bool is_option(std::string_view arg) {
    return !arg.empty() && arg.front() == '-';
}

bool is_toolkit_option(std::string_view arg) {
    for (std::string_view known : kToolkitOptions) {
        if (arg == known) {
            return true;
        }
    }
    return false;
}

} // namespace

CommandLineVerdict read_command_line(const std::vector<std::string>& args) {
    std::string unknown;
    bool names_something = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A trailing "--" names nothing, so {"--foo", "--"} is still refused, while {"--foo",
        // "--", "-x"} launches.
        if (arg == "--") {
            // Everything after it is a name, even when it begins with "-".
            names_something = names_something || i + 1 < args.size();
            break;
        }
        // Returning at once lets help win over an earlier unknown option: {"--foo", "--help"}
        // gives Help.
        if (arg == "-h" || arg == "--help") {
            return {CommandLineRequest::Help, {}};
        }
        if (arg == "--version") {
            return {CommandLineRequest::Version, {}};
        }
        if (!is_option(arg)) {
            names_something = true;
        } else if (unknown.empty() && !is_toolkit_option(arg)) {
            // Only the first unknown option is kept; a toolkit option sets neither variable, so
            // alone it launches.
            unknown = arg;
        }
    }
    // Decided after the loop because a name may follow the option: {"--foo", "a.pdf"} launches.
    if (!unknown.empty() && !names_something) {
        return {CommandLineRequest::UnknownOption, unknown};
    }
    return {CommandLineRequest::Launch, {}};
}

std::string version_text() {
    // Adjacent literals are joined at compile time, so the macro must expand to a string literal.
    return "Velleaf " VELLEAF_VERSION;
}

std::string usage_text() {
    return R"(Usage: velleaf [PDF]
       velleaf --help | --version

Velleaf is a quiet desktop PDF reader: one document at a time, each reopened
at the page and zoom where you left it.

Arguments:
  PDF            a PDF file to open, as a path or a file:// URL; only the first
                 PDF named is opened. Without one the reader shows its start
                 screen with the recent files.
  -h, --help     print this help and exit
  --version      print the version and exit

Other options are ignored when a file is named (a desktop may add its own) and
refused when given alone.

A second launch while Velleaf runs opens its PDF in the running window and
brings that window to the front; no second window opens, and the second
process exits at once.

Reading data (last page, zoom and bookmarks of each document, recent files and
view settings) is kept in one file: $APPDATA/Ombrel/data.json when APPDATA is
set, otherwise ${XDG_DATA_HOME:-~/.local/share}/Ombrel/data.json.
)";
}

std::optional<int> answer_command_line(const std::vector<std::string>& args, std::ostream& out,
                                       std::ostream& err) {
    const CommandLineVerdict verdict = read_command_line(args);
    switch (verdict.request) {
    case CommandLineRequest::Launch:
        return std::nullopt;
    case CommandLineRequest::Help:
        out << usage_text() << std::flush;
        return 0;
    case CommandLineRequest::Version:
        out << version_text() << '\n' << std::flush;
        return 0;
    case CommandLineRequest::UnknownOption:
        err << "velleaf: unknown option '" << verdict.option << "'\n" << usage_text() << std::flush;
        return 2;
    }
    // Reached only if the request holds none of the enumerators, as each case returns.
    return std::nullopt;
}

} // namespace velleaf
