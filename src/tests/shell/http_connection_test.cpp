// The stream each `serve` connection is read and written through.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "shell/http_connection.h"

namespace brimlock::http {
namespace {

TEST(HttpConnection, AWriteToAClientThatHasGoneFailsInsteadOfEndingTheProcess) {
  // With the default action, a SIGPIPE would end this test binary here.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  {
    Connection conn(fds[0]);
    const std::string answer(64 * 1024, 'x');
    EXPECT_EQ(conn.write(answer.data(), answer.size()), -1);
  }
  ::close(fds[0]);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace brimlock::http
