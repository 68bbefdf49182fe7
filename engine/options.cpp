/*
 * Answers the conventional options before any run. `helpText` builds the --help text from a fixed
 * description, the default configuration directory and the lines of `usageLines()`. `answerOption`
 * looks only at the first argument and gives an exit status for --help, --version or any other
 * word starting with "--". For everything else it gives nullopt, so the caller goes on with a run.
 */
#include "options.h"

#include "banner.h"
#include "vltbuild.h"

namespace vlt::engine {

std::string helpText() {
  std::string text =
      "Usage: vltengine PROFILE PROCESS INSTANCE [PARAMETER ...]\n"
      "       vltengine --help | --version\n"
      "\n"
      "Runs one instance of a Veltara process as far as it can go, then exits.\n"
      "\n"
      "  PROFILE    the connection profile: a section of vlt.ini, which names the\n"
      "             workflow database. vlt.ini is read from $VLT_CONFIG_DIR, else\n"
      "             from " VLT_DEFAULT_CONFIG_DIR
      ".\n"
      "  PROCESS    the name of the process.\n"
      "  INSTANCE   the instance to resume; 0 (or a number the process does not\n"
      "             have) starts a new instance.\n"
      "  PARAMETER  the user parameters the process names, in order. Double quotes\n"
      "             wrap words with blanks into one parameter.\n"
      "  --help     this text.\n"
      "  --version  the program's name and version.\n"
      "\n"
      "The console shows only the banner, the usage box (without arguments) and a\n"
      "failed connection to the workflow database; every other message of a run goes\n"
      "to the system log, the table WF_SYSTEM_LOG. The engine works in its own\n"
      "directory, so relative paths of File and Script nodes start there.\n"
      "\n"
      "Exit status: 0 after every run, whether or not it could do its work; 2 for an\n"
      "unknown option.\n"
      "\n"
      "Without arguments the engine prints its banner and this usage box:\n";
  // Each line of `usageLines()` gets its own newline, following the text's last sentence that
  // introduces the usage box.
  for (const std::string& line : usageLines()) text += line + "\n";
  return text;
}

std::optional<int> answerOption(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
  // With args[0] alone there is no option to answer, and nullopt leaves the case of no arguments
  // to the run's rules.
  if (args.size() < 2) return std::nullopt;
  // Only args[1] is examined: in "vltengine P --help", --help is the first user parameter of a
  // run, not an option.
  const std::string& first = args[1];
  if (first == "--help") {
    out << helpText();
    return 0;
  }
  if (first == "--version") {
    out << "vltengine " VLT_VERSION "\n";
    return 0;
  }
  // Profiles are section names of vlt.ini; none begins with "--", so such a word is an
  // option this program does not know, not a profile to connect with.
  if (first.rfind("--", 0) == 0) {
    err << "vltengine: unknown option " << first << "\nTry 'vltengine --help'.\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace vlt::engine
