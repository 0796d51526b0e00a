/*
 * Carries out one run, from reading the parameters to the last command. Parameters are taken from
 * the environment variable, then the command line, then the parameter file, and collect in one
 * Params object under a level for each source. The source specification is then split at each +,
 * and the parts are mapped and run one after another. The steps share RunState, which holds
 * parameters, output, hooks and exit code. A step that ends the run makes tarnel_run return
 * state.exit_code at once.
 */
#include "tarnel/tarnel_run.h"

#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/dos_types.h"
#include "dosutil/parse_spec.h"
#include "dosutil/varname.h"
#include "tarnel/args.h"
#include "tarnel/commands.h"
#include "tarnel/help.h"
#include "tarnel/ini_file.h"
#include "tarnel/mapping.h"

namespace {

// The longest TARNEL$PAR value: it is read into a 256-character line.
constexpr size_t kParValueMax = 255;

// Help counts as success. tarnel_run looks at p.help before it judges the result of parsing, so
// help is shown even when other parameters were wrong.
int show_help(RunState& state) {
  print_help(state.out(), state.hooks.pause);
  return 0;
}

// TARNEL$PAR: level 1. Returns false when the run has ended.
bool read_par_variable(RunState& state) {
  const char* value = tarnel_env(state, "PAR");
  if (!value) return true;
  Report& report = state.out();
  if (std::string(value).size() > kParValueMax) {
    report.err("TARNEL$PAR Environment variable is longer than %d characters so aborting\n",
               static_cast<int>(kParValueMax));
    quit_run(state, 0);
    return false;
  }
  std::vector<std::string> words;
  if (!split_parameter_line("tarnel", value, &words)) {
    report.err("TARNEL$PAR Environment variable holds more than %d words so aborting\n",
               kMaxLineWords - 1);
    quit_run(state, 0);
    return false;
  }
  // Errors are let through when help was asked for, which the caller shows next, or when c is set.
  // c is counted after parsing, so one given in the variable itself has effect here.
  if (parse_args(state.params, words, kLevelEnvironment, report) != 0 && !state.params.help &&
      state.count('c') < 1) {
    report.err("Errors in TARNEL$PAR Environment variable so aborting\n");
    quit_run(state, 0);
    return false;
  }
  return true;
}

// The parameter file: level 2. Returns false when the run has ended.
bool read_parameter_file(RunState& state, const std::string& source_path) {
  Params& p = state.params;
  Report& report = state.out();
  IniContext context;
  context.debug = p.debugflag;
  context.warnings = state.chatty();
  const std::string file = *p.inifile;
  bool refused = false;
  // There are three outcomes: a refusal ends the run, no line means that the file adds nothing and
  // the run goes on, and a line is parsed below.
  const std::optional<std::string> line = read_ini(file, source_path, context, report, &refused);
  if (refused) {
    // Parameters that were meant for this run and are not taken must not
    // leave it running with others.
    quit_run(state, 0);
    return false;
  }
  if (!line) return true;
  std::vector<std::string> words;
  // The first word is the matching path word or "G": it holds no parameter.
  if (!split_parameter_line("", *line, &words)) {
    report.err("+%s file gives more than %d words so aborting\n", file.c_str(), kMaxLineWords - 1);
    quit_run(state, 0);
    return false;
  }
  // Cleared so that pfromdir is set afterwards only if the file names a specification. An earlier
  // one is already kept in pfrom0dir and wins over the file's.
  p.pfromdir.reset();
  if (parse_args(p, words, kLevelIniFile, report) != 0 && !p.help && state.count('c') < 1) {
    report.err("Errors in +%s file so aborting\n", file.c_str());
    quit_run(state, 0);
    return false;
  }
  if (state.debug())
    report.out("Ini Pfromdir = %d; pfrom0dir = %d\n", p.pfromdir ? 1 : 0, state.pfrom0dir ? 1 : 0);
  if (p.pfromdir && !state.pfrom0dir) state.pfrom0dir = p.pfromdir;
  return true;
}

// Gives at least one entry: "a+b" gives a and b, and an empty text gives one empty string.
// tarnel_run turns empty entries into *.*, so a run without a specification still handles one.
std::vector<std::string> split_specs(const std::string& specs) {
  std::vector<std::string> list;
  size_t start = 0;
  for (;;) {
    const size_t plus = specs.find('+', start);
    list.push_back(
        specs.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) return list;
    start = plus + 1;
  }
}

}  // namespace

int tarnel_run(const std::vector<std::string>& args, RunState& state) {
  Params& p = state.params;
  Report& report = state.out();

  if (!read_par_variable(state)) return state.exit_code;
  if (p.help) return show_help(state);
  const int parsed = parse_args(p, args, kLevelCommandLine, report);
  if (p.help) return show_help(state);
  // quit_run is told how often c was given and returns true when the run is to end. Calls with a
  // plain 0 treat c as not given.
  if (parsed != 0 && quit_run(state, state.count('c'))) return state.exit_code;
  if (p.debugflag) p.count_ref('s') = 0;
  if (!p.cmdfiles.empty() && state.chatty())
    report.err("!!!Warning: @ command file entries not mapped to network drive\n");

  state.pfrom0dir = p.pfromdir;
  const std::string spec = p.pfromdir.value_or("*.*");
  const char* note = nullptr;
  // A null result is an illegal specification. A result that leaves note null is turned down as a
  // variable name.
  if (!expand_varname(spec.c_str(), 1, &note)) {
    report.err("Illegal specification of files to update from - %s\n", spec.c_str());
    if (quit_run(state, state.count('c'))) return state.exit_code;
  } else if (!note) {
    report.err("Variable directory names cannot be coped with - sorry\n");
    if (quit_run(state, state.count('c'))) return state.exit_code;
  }
  char path[kPathBufferSize];
  unsigned kind = 0;
  // Stays empty if parse_spec fails and option c lets the run go on; the parameter file is then
  // matched against an empty path.
  std::string source_path;
  if (!parse_spec(spec.c_str(), path, &kind)) {
    report.err(kIllegalSpecification, spec.c_str());
    // Without a current directory (started on no DOS drive) there is
    // nothing to back up or restore, whatever option c says.
    char cwd[kCwdBufferSize];
    const bool no_cwd = dos_getcwd(0, cwd) != 0;
    if (quit_run(state, no_cwd ? 0 : state.count('c'))) return state.exit_code;
  } else {
    lower_case(path);
    source_path = path;
    if (state.debug()) report.out("PFROMDIR = %s gives %s\n", spec.c_str(), path);
  }

  if (p.inifile) {
    if (!read_parameter_file(state, source_path)) return state.exit_code;
    if (p.help) return show_help(state);
  }

  // Options are counted here, after the last parse_args, so that those from the parameter file
  // take part.
  state.directflag = state.count('d') > 0;
  state.todir0 = p.todirpath;
  state.entries = cycle_entries(p, state.date);

  const std::vector<std::string> specs = split_specs(state.pfrom0dir.value_or(""));
  for (size_t index = 0; index < specs.size(); ++index) {
    const std::string single = specs[index].empty() ? std::string("*.*") : specs[index];
    SpecMapping mapping;
    const MapResult mapped = map_spec(state, single, static_cast<int>(index), &mapping);
    if (mapped == MapResult::kEnded) return state.exit_code;
    // A skipped specification does not keep the later ones from running.
    if (mapped == MapResult::kSkipped) continue;
    if (!run_spec_commands(state, mapping)) return state.exit_code;
  }

  if (state.chatty()) report.out("Tarnel completed\n");
  if (state.count('x') > 0) state.hooks.pause();
  return state.went_on_after_error ? 1 : 0;
}

// tarnel_run takes output, hooks and date from state, so they are set before the call. state
// merely points to the report, which therefore has to live until tarnel_run returns.
int tarnel_main(const std::vector<std::string>& args) {
  ConsoleReport report;
  RunState state;
  state.report = &report;
  state.hooks = default_hooks();
  state.date = date_values_today();
  return tarnel_run(args, state);
}
