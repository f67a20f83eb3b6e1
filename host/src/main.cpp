#include "command_line.h"
#include "shell.h"

#include <iostream>

int main(int argc, char** argv) {
    // Help, the version and a mistyped option are answered before GTK looks for a display,
    // so they work on a bare terminal and never reach a running reader.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = velleaf::answer_command_line(args, std::cout, std::cerr)) {
        return *status;
    }
    return velleaf::run_shell(argc, argv);
}
