/*
 * Starts a program with posix_spawn and no shell. Its standard input, output and error are the
 * files in, out and err in dir. It then waits for the program to exit and reads out and err back
 * into the ProgramRun. No pipes are used, so output is collected only after the program exits.
 */
#include "program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace vlt::test {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& extraEnv, const std::filesystem::path& dir) {
  // The temporary stream is flushed and closed at the end of this statement, so the input file is
  // complete before the child opens it.
  std::ofstream(dir / "in", std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The copies supply the writable char buffers posix_spawn expects; they must outlive the spawn
  // call.
  std::vector<std::string> args = argv, env = extraEnv;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> cargv, cenv;
  for (auto& a : args) cargv.push_back(a.data());
  for (auto& e : env) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  ProgramRun r;
  pid_t pid = 0;
  // posix_spawn does no PATH search, so argv[0] must be a path to the program. If spawning fails,
  // status stays -1 and out and err are still read from dir.
  if (!args.empty() && posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal also reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(dir / "out");
  r.err = slurp(dir / "err");
  return r;
}

}  // namespace vlt::test
