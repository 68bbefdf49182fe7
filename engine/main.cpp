// vltengine: runs one instance of one process per invocation, then exits with 0.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "engine.h"
#include "options.h"
#include "tdmhost.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (const auto status = vlt::engine::answerOption(args, std::cout, std::cerr)) return *status;
  // The console may be a pipe whose reader has gone: a failed write of the banner must
  // not end the run (the write fails instead). Programs of Script nodes get the
  // default back.
  std::signal(SIGPIPE, SIG_IGN);
  // The engine works in its own directory, so that relative paths of File and Script
  // nodes mean the same however it was started.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) std::filesystem::current_path(self.parent_path(), ec);
  vlt::engine::TdmHost host;
  return vlt::engine::runEngine(args, host, std::cout);
}
