/*
 * Turns errno values into message text, with both longer forms building on os_error_text.
 */
#include "util/errors.h"

#include <system_error>

#include "util/text.h"

namespace brimlock {

std::string os_error_text(int err) { return std::generic_category().message(err); }

std::string os_error_with_code(int err) { return os_error_text(err) + " (os error " + std::to_string(err) + ")"; }

std::string path_error(std::string_view step, const std::filesystem::path& path, int err) {
  // `err` was passed by value, so calls made here cannot change which error is reported.
  return std::string(step) + " " + path_text(path) + ": " + os_error_text(err);
}

}  // namespace brimlock
