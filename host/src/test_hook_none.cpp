#include "shell.h"

namespace velleaf {

// The shipped program runs no page script but its own.
void init_test_hook(WebKitUserContentManager*) {}

} // namespace velleaf
