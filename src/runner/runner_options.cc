/*
 * Turns the command line of veldrin-run into a RunnerOptions and holds the help text.
 * ParseRunnerArguments walks argv once and hands dash options to ReadLong or ReadShort, which pass
 * a value on to a small reader that checks it before storing it. The position in argv is shared by
 * pointer, so an option that takes the next argument as its value also moves the loop past it.
 * Failures print a message through Fail and travel back as false or Read::kFailed. Rules that link
 * several options are checked after the loop, so they hold whatever the order on the command line.
 */
#include "runner/runner_options.h"

#include <charconv>
#include <string_view>

// The option names and value forms here are matched by hand in ReadShort and ReadLong: a change to
// one needs the same change in the other.
const char kRunnerUsage[] =
    "Usage: veldrin-run [OPTIONS] FILE\n"
    "       veldrin-run [OPTIONS] --test DIR\n"
    "Compile a VELDRIN program and run it once from cell 0.\n"
    "\n"
    "Standard output carries only the bytes that the program writes with OUTPUT;\n"
    "compile diagnostics, execution errors and the trace go to standard error.\n"
    "FILE \"-\" reads the program from standard input.\n"
    "\n"
    "Options:\n"
    "  -D NAME[=VALUE]    set the environment variable NAME (to \"1\" without a\n"
    "                     VALUE) that conditional compilation reads\n"
    "  -U NAME            remove the environment variable NAME\n"
    "  -I DIR             also look for included files in DIR (see below)\n"
    "      --input FILE   the program's input (INPUT reads it); \"-\" standard input\n"
    "  -t, --trace        print a trace line for every instruction\n"
    "      --list         compile, then list the program's cells instead of running\n"
    "      --source       with --list: each statement's source line (FILE:LINE, and\n"
    "                     the macro use it came from) above its cells\n"
    "      --debug        compile, then debug the program at a prompt of its own\n"
    "                     (commands from standard input; 'help' lists them)\n"
    "      --dump FROM:SIZE\n"
    "                     after the run, print SIZE cells from cell FROM on\n"
    "      --max-steps N  end the run with an error after N instructions\n"
    "      --diagnostics-format=FORMAT\n"
    "                     \"text\" (the default): the compile diagnostics as lines\n"
    "                     of text; \"sarif\": as one SARIF 2.1.0 log\n"
    "      --diagnostics-column=UNIT\n"
    "                     \"byte\" (the default) or \"char\": what the COLUMN of the\n"
    "                     text's FILE:LINE:COLUMN counts (editors count characters)\n"
    "      --test DIR     run every NAME.asm in DIR with NAME.in as its input and\n"
    "                     compare its output with NAME.out, its exit status with\n"
    "                     NAME.status (0 when missing)\n"
    "  -h, --help         print this help and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "INPUT reads one byte of the program's input into its cell, -1 at the end of\n"
    "the input. The input is standard input, or the --input FILE; it is empty for\n"
    "a program read from standard input unless --input names one. (The monitor's\n"
    "INPUT reads nothing: its standard input carries its commands.)\n"
    "\n"
    "The intermediate file FILE,opp is written beside FILE; for \"-\" it goes into\n"
    "a private temporary directory that is removed once the program is compiled.\n"
    "An included file is looked for in the working directory, then in each -I\n"
    "DIR, then in each directory of VELDRIN_INCLUDE_PATH (separated by ':'), then\n"
    "in share/veldrin of the installation, which holds the library as lib/.\n"
    "\n"
    "Exit status: 0 when the program compiled and ran to its end, 1 when the\n"
    "compile failed, 2 when the run ended with an execution error or at the step\n"
    "limit or without its --input FILE, 64 for bad usage, 74 when standard\n"
    "output could not be written.\n"
    "With --test: 0 when every program passed, 1 otherwise.\n";

namespace {

// Returns false in all cases, so that a reader can print its reason and fail in one return
// statement.
bool Fail(FILE* errors, const std::string& reason) {
  std::fprintf(errors,
               "veldrin-run: %s\n"
               "Try 'veldrin-run --help' for more information.\n",
               reason.c_str());
  return false;
}

// A whole decimal number, an optional '-' in front; nothing else is allowed.
template <typename Integer>
bool ReadInteger(std::string_view text, Integer* value) {
  // The empty test must come first, since front() needs a character to read.
  if (text.empty() || text.front() == '+') return false;
  // from_chars skips no leading space and reports a number too large for Integer as an error. It
  // stops without an error at the first character that is no digit: for "12x" the end points at
  // the x, and the comparison below rejects the text. The value may have been written by then, so
  // callers use it only after a true result.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// Splits at the first '=' only: "A=B=C" sets A to "B=C" and "A=" sets it to an empty value.
// Without a '=' the whole text is the name and the value is "1".
bool ReadDefinition(std::string_view text, RunnerOptions* options, FILE* errors) {
  const size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  if (name.empty()) return Fail(errors, "-D needs a NAME before '='");
  const std::string_view value = equals == std::string_view::npos ? "1" : text.substr(equals + 1);
  // Changes are kept in command line order, and ApplyEnvironment makes them in that order: "-D X
  // -U X" leaves X removed, "-U X -D X" leaves it set to "1".
  options->environment.push_back({std::string(name), std::string(value)});
  return true;
}

bool ReadRemoval(std::string_view text, RunnerOptions* options, FILE* errors) {
  if (text.empty() || text.find('=') != std::string_view::npos) {
    return Fail(errors, "-U needs a NAME without '='");
  }
  // No value means removal, which differs from the empty value that "-D X=" stores.
  options->environment.push_back({std::string(text), std::nullopt});
  return true;
}

// Takes FROM:SIZE, a start and a count rather than two ends: "10:5" stands for the cells 10 to 14.
bool ReadDump(std::string_view text, RunnerOptions* options, FILE* errors) {
  const size_t colon = text.find(':');
  int64_t from = 0;
  int64_t size = 0;
  // The colon is tested first because the substr calls rely on its position. A second colon fails
  // too: "1:2:3" leaves "2:3", which is not a whole number.
  if (colon == std::string_view::npos || !ReadInteger(text.substr(0, colon), &from) ||
      !ReadInteger(text.substr(colon + 1), &size)) {
    return Fail(errors,
                "--dump needs FROM:SIZE, two decimal numbers, not '" + std::string(text) + "'");
  }
  // Comparing the size with the room left after FROM avoids the sum of the two, which could
  // overflow for large input. FROM may equal kCapacity, but then only a size of 0 passes.
  if (from < 0 || size < 0 || from > CellMachine::kCapacity ||
      size > CellMachine::kCapacity - from) {
    return Fail(errors, "--dump " + std::string(text) + " reaches outside the cells 0 to " +
                            std::to_string(CellMachine::kCapacity - 1));
  }
  options->dump = true;
  // The numbers are read as 64 bits and narrowed only here, after the range check, so that a huge
  // value is refused instead of wrapping into a valid one.
  options->dumpFrom = static_cast<int32_t>(from);
  options->dumpSize = static_cast<int32_t>(size);
  return true;
}

bool ReadMaxSteps(std::string_view text, RunnerOptions* options, FILE* errors) {
  int64_t steps = 0;
  if (!ReadInteger(text, &steps) || steps < 0) {
    return Fail(errors, "--max-steps needs a number of 0 or more, not '" + std::string(text) + "'");
  }
  options->maxSteps = steps;
  return true;
}

bool ReadDiagnosticsFormat(std::string_view text, RunnerOptions* options, FILE* errors) {
  if (text == "text") {
    options->diagnosticsFormat = DiagnosticsFormat::kText;
  } else if (text == "sarif") {
    options->diagnosticsFormat = DiagnosticsFormat::kSarif;
  } else {
    return Fail(errors,
                "--diagnostics-format needs 'text' or 'sarif', not '" + std::string(text) + "'");
  }
  return true;
}

bool ReadDiagnosticsColumn(std::string_view text, RunnerOptions* options, FILE* errors) {
  if (text != "byte" && text != "char") {
    return Fail(errors,
                "--diagnostics-column needs 'byte' or 'char', not '" + std::string(text) + "'");
  }
  // The text is one of the two accepted words by now. Storing the comparison lets a later "byte"
  // undo an earlier "char".
  options->characterColumns = text == "char";
  return true;
}

// -I, --input and --test (`name`): each takes a path, which must not be
// empty.
bool ReadPath(std::string_view name, std::string_view value, RunnerOptions* options, FILE* errors) {
  if (value.empty()) return Fail(errors, std::string(name) + " needs a non-empty path");
  // Repeated -I options add up in the order given, while a repeated --input or --test replaces the
  // earlier path. The last branch takes whatever name is left, so a new path option needs a branch
  // of its own.
  if (name == "-I") {
    options->includeDirectories.emplace_back(value);
  } else if (name == "--input") {
    options->input = std::string(value);
  } else {
    options->testDirectory = std::string(value);
  }
  return true;
}

// What the argument loop does next: go on, give up with false, or end at once with true because
// help or the version was asked for.
enum class Read { kNext, kFailed, kStop };

Read Result(bool ok) {
  return ok ? Read::kNext : Read::kFailed;
}

// A long option; `value` is the text after '=' or the next argument, taken
// only by the options that need one.
Read ReadLong(std::string_view argument, int argc, const char* const* argv, int* index,
              RunnerOptions* options, FILE* errors) {
  // Only the first '=' separates name and value, so a path such as "--input=a=b" keeps its own
  // '='.
  const size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  if (name == "--input" || name == "--test") {
    if (equals != std::string_view::npos)
      return Result(ReadPath(name, argument.substr(equals + 1), options, errors));
    // The next argument is taken as it stands, even with a leading dash, which is how "--input -"
    // names standard input.
    if (*index + 1 >= argc)
      return Result(Fail(errors, "option '" + std::string(name) + "' needs a value"));
    return Result(ReadPath(name, argv[++*index], options, errors));
  }

  const bool inlineValue = equals != std::string_view::npos;
  const bool needsValue = name == "--dump" || name == "--max-steps" ||
                          name == "--diagnostics-format" || name == "--diagnostics-column";
  const bool known = needsValue || name == "--trace" || name == "--list" || name == "--source" ||
                     name == "--debug" || name == "--help" || name == "--version";
  // Unknown names are refused before the value is looked at, so "--foo=1" is reported as unknown
  // and not as taking no value.
  if (!known) return Result(Fail(errors, "unknown option '" + std::string(name) + "'"));
  if (!needsValue && inlineValue) {
    return Result(Fail(errors, "option '" + std::string(name) + "' takes no value"));
  }
  std::string_view value;
  if (needsValue) {
    // An inline value counts even when it is empty: "--dump=" passes the empty text to ReadDump,
    // which refuses it, and leaves the next argument alone.
    if (inlineValue) {
      value = argument.substr(equals + 1);
    } else if (*index + 1 < argc) {
      value = argv[++*index];
    } else {
      return Result(Fail(errors, "option '" + std::string(name) + "' needs a value"));
    }
  }
  if (name == "--dump") return Result(ReadDump(value, options, errors));
  if (name == "--max-steps") return Result(ReadMaxSteps(value, options, errors));
  if (name == "--diagnostics-format") return Result(ReadDiagnosticsFormat(value, options, errors));
  if (name == "--diagnostics-column") return Result(ReadDiagnosticsColumn(value, options, errors));
  if (name == "--trace") options->trace = true;
  if (name == "--list") options->list = true;
  if (name == "--source") options->source = true;
  if (name == "--debug") options->debug = true;
  if (name == "--help") options->help = true;
  if (name == "--version") options->version = true;
  // Stopping here skips the checks after the loop, so "--help" works without a FILE.
  return options->help || options->version ? Read::kStop : Read::kNext;
}

// A group of short options such as "-t" or "-th"; -D and -U take the rest of
// the group or the next argument as their value.
Read ReadShort(std::string_view argument, int argc, const char* const* argv, int* index,
               RunnerOptions* options, FILE* errors) {
  // Starts after the dash. Letters take effect one by one, so in "-tDX=1" the trace is switched on
  // first and D then takes "X=1" as its value.
  for (size_t k = 1; k < argument.size(); ++k) {
    const char letter = argument[k];
    if (letter == 't') {
      options->trace = true;
    } else if (letter == 'h') {
      options->help = true;
      return Read::kStop;
    } else if (letter == 'D' || letter == 'U') {
      std::string_view value = argument.substr(k + 1);
      // Nothing left in the group means that the value is the next argument: "-D X=1" reads the
      // same as "-DX=1".
      if (value.empty()) {
        if (*index + 1 >= argc) {
          return Result(Fail(errors, std::string("option '-") + letter + "' needs a NAME"));
        }
        value = argv[++*index];
      }
      return Result(letter == 'D' ? ReadDefinition(value, options, errors)
                                  : ReadRemoval(value, options, errors));
    } else if (letter == 'I') {
      std::string_view value = argument.substr(k + 1);
      if (value.empty()) {
        if (*index + 1 >= argc) return Result(Fail(errors, "option '-I' needs a DIR"));
        value = argv[++*index];
      }
      return Result(ReadPath("-I", value, options, errors));
    } else {
      return Result(Fail(errors, std::string("unknown option '-") + letter + "'"));
    }
  }
  return Read::kNext;
}

// --test runs the programs of its directory, each with its own input, and
// reports instead of running: FILE and the options of a single run have no
// place beside it.
bool CheckTestOptions(const RunnerOptions& options, bool haveFile, FILE* errors) {
  if (haveFile) return Fail(errors, "--test takes no FILE: '" + options.file + "'");
  // Finds the first conflicting option in this fixed order, not in that of the command line, and
  // names it in its long form even when it was given as -t.
  const char* single = options.input   ? "--input"
                       : options.trace ? "--trace"
                       : options.list  ? "--list"
                       : options.dump  ? "--dump"
                                       : nullptr;
  if (single != nullptr) return Fail(errors, std::string(single) + " cannot go with --test");
  return true;
}

}  // namespace

// Returns true when the options can be used or when help or version was met. On false the message
// has been written, and the options may already hold what earlier arguments set.
bool ParseRunnerArguments(int argc, const char* const* argv, RunnerOptions* options, FILE* errors) {
  bool optionsEnded = false;
  bool haveFile = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    Read read = Read::kNext;
    // Only the first "--" is dropped. After it an argument such as "-t" is a FILE name, and so is
    // a second "--".
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" passes neither this length test nor the next one and ends up as the FILE that
    // stands for standard input.
    if (!optionsEnded && argument.size() > 2 && argument.starts_with("--")) {
      read = ReadLong(argument, argc, argv, &index, options, errors);
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      read = ReadShort(argument, argc, argv, &index, options, errors);
    } else if (argument.empty()) {
      // An empty name comes from a mistake (an unset variable, say), not a
      // file: compiling it would leave ",opp" behind in the working directory.
      return Fail(errors, "FILE is an empty name");
    } else if (haveFile) {
      return Fail(errors, "more than one FILE: '" + options->file + "' and '" +
                              std::string(argument) + "'");
    } else {
      options->file = argument;
      haveFile = true;
    }
    if (read == Read::kFailed) return false;
    if (read == Read::kStop) return true;
  }
  // Must come before the test for a missing FILE, because --test is used without one.
  if (options->testDirectory) return CheckTestOptions(*options, haveFile, errors);

  if (!haveFile) return Fail(errors, "no FILE given");
  if (options->source && !options->list) return Fail(errors, "--source goes with --list");
  // An input that was not given never equals "-", so a program from standard input passes here
  // without --input, and OpenInput then gives it an empty input.
  if (options->file == "-" && options->input == "-") {
    return Fail(errors, "the program and its input cannot both be standard input");
  }
  return true;
}
