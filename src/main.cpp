// The front door: parses the command line and hands over.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <iostream>

#include "app/command_table.h"
#include "platform/login_item.h"
#include "recipes/schedule.h"
#include "shell/http_transport.h"
#include "shell/invoke.h"
#include "terminal/manual.h"
#include "terminal/manual_outline.h"
#include "terminal/subcommands.h"
#include "util/process.h"

#if BRIMLOCK_HAS_WINDOW
#include "app/desktop_module.h"
#endif

namespace {

// Ctrl-C or SIGTERM during a one-shot command: the programs it runs lead process groups of
// their own, out of reach of a terminal's Ctrl-C, so they are ended here; then the signal's
// default action ends us as it would have.
extern "C" void end_with_programs(int sig) {
  brimlock::stop_all_processes();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void end_programs_on_interrupt() {
  std::signal(SIGINT, end_with_programs);
  std::signal(SIGTERM, end_with_programs);
}

}  // namespace

int main(int argc, char** argv) {
  // The version, release date and home page come from the build (the project's CMake version and
  // its changelog), defined for this unit only.
  CLI::App app{"Brimlock " BRIMLOCK_VERSION " - " + std::string(brimlock::terminal::kSummary), "brimlock"};
  app.set_version_flag("--version", "brimlock " BRIMLOCK_VERSION);

  bool tray_only = false;
  app.add_flag(std::string(brimlock::kTrayOnlyOption), tray_only,
               "Start with only the tray item; the window opens from it (as at login)");

  brimlock::ServeOptions serve;
  CLI::App* serve_cmd = app.add_subcommand("serve", "Serve the screens to a browser on 127.0.0.1");
  serve_cmd->add_option("--port", serve.port, "Port to listen on (default: a free one)")->type_name("PORT")
      ->check(CLI::Range(0, 65535).description(""));
  bool no_open = false;
  serve_cmd->add_flag("--no-open", no_open, "Print the address without opening a browser");

  brimlock::InvokeOptions invoke;
  CLI::App* invoke_cmd = app.add_subcommand("invoke", "Run one command and print its JSON result");
  invoke_cmd->add_option("command", invoke.command, "Command name, e.g. get_config");
  invoke_cmd->add_flag("--list", invoke.list, "List every command with its kind and argument keys");
  invoke_cmd->add_option("args", invoke.args, "JSON object of arguments, or - to read them from stdin");
  invoke_cmd->add_flag("--events", invoke.events, "Print emitted events to stderr as JSON lines");
  invoke_cmd->footer(
      "The result is one line of JSON on stdout (exit 0). A command's error goes to stderr (exit 1);\n"
      "a call the channel refuses (unknown command, missing or mistyped argument) goes to stderr (exit 2).");

  CLI::App* schedule_cmd = app.add_subcommand("schedule", "The scheduled cleanup");
  schedule_cmd->require_subcommand(1);
  CLI::App* run_now_cmd =
      schedule_cmd->add_subcommand("run-now", "Run the scheduled cleanup's tasks once now, as the timer does");

  namespace terminal = brimlock::terminal;
  const terminal::Subcommand terminal_commands[] = {terminal::add_scan(app), terminal::add_clean(app),
                                                    terminal::add_caches(app), terminal::add_usage(app),
                                                    terminal::add_completions(app),
                                                    terminal::add_manual(app, {BRIMLOCK_VERSION, BRIMLOCK_RELEASE_DATE,
                                                                               BRIMLOCK_HOMEPAGE})};

  // Set last: subcommands added after it would repeat it under their own help.
  app.footer(terminal::help_footer());

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every mistake on the command line: one line, the way to the help, status 2. A first word
    // that is nearly a subcommand ("scna") is most likely that subcommand mistyped.
    std::string message = e.what();
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty()) {
      std::vector<std::string> names;
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
      if (auto near = brimlock::closest_name(argv[1], names); near && *near != argv[1]) {
        message += " (did you mean " + *near + "?)";
      }
    }
    return brimlock::terminal::usage_error(message);
  }
  serve.open_browser = !no_open;
  // The window and `serve` stop on these signals in their own way.
  const bool one_shot = !serve_cmd->parsed() && (run_now_cmd->parsed() || invoke_cmd->parsed() ||
                                                 std::ranges::any_of(terminal_commands, [](const auto& sub) {
                                                   return sub.command->parsed();
                                                 }));
  if (one_shot) end_programs_on_interrupt();
  for (const auto& sub : terminal_commands) {
    if (sub.command->parsed()) return sub.run();
  }

  if (run_now_cmd->parsed()) return brimlock::schedule_run_now_main(stdout, stderr);

  if (invoke_cmd->parsed()) return brimlock::run_invoke(invoke, brimlock::command_table(), std::cin, std::cout, std::cerr);
  if (!serve_cmd->parsed()) {
#if BRIMLOCK_HAS_WINDOW
    if (!brimlock::display_available()) {
      std::cerr << "Brimlock: no display (DISPLAY and WAYLAND_DISPLAY are unset); serving the screens to the browser "
                   "instead.\n";
    } else if (auto ran = brimlock::run_desktop_module(brimlock::command_table(), {.show_window = !tray_only})) {
      return *ran;
    } else {
      std::cerr << "Brimlock: the window could not be loaded (" << ran.error()
                << "); serving the screens to the browser instead.\n";
    }
#else
    std::cerr << "Brimlock: this build has no native window; serving the screens to the browser instead.\n";
#endif
  }
  return brimlock::run_serve(serve, brimlock::command_table());
}
