#include "shell.h"

int main(int argc, char** argv) {
    return velleaf::run_shell(argc, argv);
}
