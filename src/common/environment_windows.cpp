#include <cstdlib>

#include "common/environment.h"

namespace viewer {

// _putenv_s updates the C runtime's copy, which std::getenv reads, and the process environment that
// CreateProcess hands to children. An empty value removes the variable there.
void set_environment_variable(const char* name, const char* value) { ::_putenv_s(name, value); }

void unset_environment_variable(const char* name) { ::_putenv_s(name, ""); }

}  // namespace viewer
