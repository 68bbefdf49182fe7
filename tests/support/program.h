// Runs a program the way a user would, for tests of whole programs: no shell, input
// on standard input, output and errors collected. Call from the test's thread.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vlt::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when it could not start or did not exit normally
  std::string out, err;
};

// Runs argv[0] with argv, `input` on standard input and `extraEnv` ("NAME=value")
// ahead of the inherited environment, so they win; waits for it. `dir` holds the
// files that carry input, output and errors.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& extraEnv, const std::filesystem::path& dir);

}  // namespace vlt::test
