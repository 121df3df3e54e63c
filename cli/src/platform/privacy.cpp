#include "platform/privacy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/home.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUserTcc = "Library/Application Support/com.apple.TCC/TCC.db";
constexpr std::string_view kSafariTabs = "Library/Safari/CloudTabs.db";
constexpr std::string_view kSystemTcc = "/Library/Application Support/com.apple.TCC/TCC.db";

}  // namespace

ProbeOutcome probe_outcome(int open_errno) {
  if (open_errno == 0) return ProbeOutcome::Granted;
  if (open_errno == EPERM || open_errno == EACCES) return ProbeOutcome::Denied;
  return ProbeOutcome::Unknown;
}

ProbeOutcome probe_file(const fs::path& path) {
  // Non-blocking so that a FIFO planted under a probe name cannot hang the call.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return ProbeOutcome::Granted;
  }
  return probe_outcome(errno);
}

bool decide_full_disk_access(const std::optional<std::string>& home, const FileProbe& probe) {
  if (home) {
    // A refusal is an answer: the later files are only for when this one does not exist.
    for (std::string_view rel : {kUserTcc, kSafariTabs}) {
      switch (probe(fs::path(*home) / rel)) {
        case ProbeOutcome::Granted: return true;
        case ProbeOutcome::Denied: return false;
        case ProbeOutcome::Unknown: break;
      }
    }
  }
  return probe(fs::path(kSystemTcc)) == ProbeOutcome::Granted;
}

bool probe_full_disk_access() { return decide_full_disk_access(home_variable(), probe_file); }

}  // namespace brimlock
