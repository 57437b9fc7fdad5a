/*
 * Builds a small command tree and sums up one execution as a line of text. The run functions and
 * the initializer are static, so they reach the tree through `current` and append to its trace;
 * run() then adds the outcome. Only one Tree may therefore be alive at a time.
 */
#include "tree.h"

#include "cli/help.h"

namespace clitest {
namespace {

Tree* current = nullptr;

}  // namespace

Tree::Tree() {
  root.addCommand(add);
  root.addCommand(load);
  root.persistentFlags().addText("config", &config, "", "config file");
  toggle = root.localFlags().addBool("toggle", 't', false, "Toggle it");
  root.setOutput(out, err);
  // Clearing first keeps `init` from being registered twice.
  cli::clearInitializers();
  cli::onInitialize(init);
  current = this;
}

Tree::~Tree() {
  cli::clearInitializers();
  current = nullptr;
}

void Tree::record(cli::Command& command, const std::vector<std::string>& args) {
  current->trace += "run " + std::string(command.name()) + " ";
  for (const std::string& a : args) current->trace += "<" + a + ">";
  current->trace += " ";
}

void Tree::init() { current->trace += "init "; }

std::string Tree::run(const std::vector<std::string>& args) {
  last = root.execute(args);
  std::string result = trace;
  if (!last.ok()) {
    result += "error: " + last.error().message;
  } else if (err.text().starts_with("Unknown help topic ")) {
    result += "unknown topic";
  } else if (!out.text().empty()) {
    // The "?" is replaced by the name of the command whose help text equals the output, and stays
    // if none matches.
    result += "help ?";
    cli::Command* help = root.findCommand("help");
    for (cli::Command* c : {&root, &add, &load, help}) {
      if (c != nullptr && out.text() == cli::helpText(*c))
        result.replace(result.size() - 1, 1, c->name());
    }
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  if (!config.empty()) result += " config=" + config;
  if (*toggle) result += " toggle";
  return result;
}

}  // namespace clitest
