// The front door: parses the command line and hands over.

#include <CLI/CLI.hpp>
#include <iostream>

#include "lib/command_table.h"
#include "shell/invoke.h"

namespace {

constexpr const char* kUsage =
    "Brimlock 0.1.0 - finds and reclaims disk space for software developers.\n"
    "\n"
    "Usage:\n"
    "  brimlock invoke <command> [<json-args>|-] [--events]\n"
    "      Runs one command and prints its JSON result on stdout (exit 0). A command's error\n"
    "      goes to stderr (exit 1); a call the channel refuses (unknown command, missing or\n"
    "      mistyped argument) goes to stderr (exit 2). '-' reads the arguments from stdin.\n"
    "      --events prints each event emitted meanwhile to stderr as one JSON line.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    std::cout << kUsage;
    return 0;
  }

  CLI::App app{"Brimlock - finds and reclaims disk space for software developers", "brimlock"};
  app.set_version_flag("--version", "brimlock 0.1.0");
  app.require_subcommand(1);

  brimlock::InvokeOptions invoke;
  CLI::App* invoke_cmd = app.add_subcommand("invoke", "Run one command and print its JSON result");
  invoke_cmd->add_option("command", invoke.command, "Command name, e.g. get_config")->required();
  invoke_cmd->add_option("args", invoke.args, "JSON object of arguments, or - to read them from stdin");
  invoke_cmd->add_flag("--events", invoke.events, "Print emitted events to stderr as JSON lines");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (invoke_cmd->parsed()) return brimlock::run_invoke(invoke, brimlock::command_table(), std::cin, std::cout, std::cerr);
  std::cout << kUsage;
  return 0;
}
