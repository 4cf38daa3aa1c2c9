/*
 * Passes both calls straight to the C library; the 1 makes setenv replace an existing value.
 */
#include <cstdlib>

#include "common/environment.h"

namespace viewer {

void set_environment_variable(const char* name, const char* value) { ::setenv(name, value, 1); }

void unset_environment_variable(const char* name) { ::unsetenv(name); }

}  // namespace viewer
