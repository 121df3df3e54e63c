#pragma once
// The complete table of commands this build answers.

#include <vector>

#include "shell/dispatcher.h"

namespace brimlock {

std::vector<Command> command_table();

}  // namespace brimlock
