#include "tarnel/run_state.h"

#include "dosutil/command.h"
#include "dosutil/console.h"
#include "dosutil/host_text.h"

RunHooks default_hooks() {
  RunHooks hooks;
  hooks.getenv = [](const char* name) { return dos_getenv(name); };
  hooks.run_line = [](const char* line) { return run_update_line(line); };
  hooks.pause = [] { return more(99); };
  return hooks;
}

const char* tarnel_env(RunState& state, const std::string& name) {
  // DOS cannot hold a variable with an empty value ("set x=" removes it), so
  // an empty one counts as unset: taken as a backup root it would name the
  // current drive's root and back a directory up onto itself.
  const char* value = state.hooks.getenv(("TARNEL$" + name).c_str());
  if (value && *value) return value;
  value = state.hooks.getenv(("TARNEL_" + name).c_str());
  return value && *value ? value : nullptr;
}

bool quit_run(RunState& state, int code) {
  if (code > 0 && abort_count == 0) {
    state.went_on_after_error = true;
    return false;
  }
  if (state.count('x') > 0) state.hooks.pause();
  state.exit_code = 1;
  return true;
}
