#pragma once

namespace viewer {

// Sets (replacing) or removes a variable of this process's environment, seen by std::getenv and by
// child processes started afterwards. Not safe while other threads read the environment.
void set_environment_variable(const char* name, const char* value);
void unset_environment_variable(const char* name);

}  // namespace viewer
