// The engine program over the Connector/C test host: what the end-to-end tests start
// as a separate process, with a real command line and console.
#include <iostream>

#include "engine.h"
#include "mdbhost.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string commandLine;
  for (const std::string& a : args) commandLine += " " + a;
  vlt::engine::test::MdbHost host(commandLine);
  return vlt::engine::runEngine(args, host, std::cout);
}
