#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velleaf {

/// What a command line asks of the program before any window is thought of.
enum class CommandLineRequest {
    /// Start the reader (or hand the arguments to the running one).
    Launch,
    Help,
    Version,
    /// Only options, and one of them is not ours: most likely a typing mistake.
    UnknownOption,
};

struct CommandLineVerdict {
    CommandLineRequest request = CommandLineRequest::Launch;
    /// The first option that is not ours, for UnknownOption.
    std::string option;
};

/// Reads the arguments (without the program path). "-h", "--help" and "--version" are ours
/// wherever they stand before a "--". Any other argument beginning with "-" is refused only
/// when the command line names nothing besides options: a launch that names a file keeps
/// its other options, and the launch-argument filter skips them as it always has, since a
/// desktop or a wrapper script may add options of its own.
CommandLineVerdict read_command_line(const std::vector<std::string>& args);

/// "Velleaf <version>".
std::string version_text();

/// The usage text printed by --help and after an unknown option.
std::string usage_text();

/// Answers --help and --version on `out` (status 0) and an unknown option on `err` (one line
/// naming it, then the usage; status 2). nullopt for a launch, which is the shell's to run.
std::optional<int> answer_command_line(const std::vector<std::string>& args, std::ostream& out,
                                       std::ostream& err);

} // namespace velleaf
