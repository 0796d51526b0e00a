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
  if (const char* value = state.hooks.getenv(("TARNEL$" + name).c_str())) return value;
  return state.hooks.getenv(("TARNEL_" + name).c_str());
}

bool quit_run(RunState& state, int code) {
  if (code > 0 && abort_count == 0) return false;
  if (state.count('x') > 0) state.hooks.pause();
  state.exit_code = 1;
  return true;
}
