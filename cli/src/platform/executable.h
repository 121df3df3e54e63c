#pragma once
// Where the running program itself is, for what must start it again later (the scheduled
// cleanup's timer, the entry that starts it at login) and for finding the files installed
// beside it (the window module).

#include <filesystem>

#include "util/result.h"

namespace brimlock {

// The real path of the running executable: /proc/self/exe on Linux (`proc_link` stands in for
// it in tests), _NSGetExecutablePath resolved with realpath on macOS. Fails, saying why, when it
// cannot be read or no longer names a file (the program was replaced or removed while running):
// a path written into a timer or a login entry must be the program that runs, never a guess.
Result<std::filesystem::path> running_executable(const std::filesystem::path& proc_link = "/proc/self/exe");

}  // namespace brimlock
