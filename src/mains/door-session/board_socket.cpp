// Connecting to the board's port: a non-blocking connect, a ppoll that
// lets the session's ending signals through, and the socket's own answer.
#include "mains/door-session/board_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kit/clock.hpp"
#include "kit/unix_io.hpp"

namespace talav::door {
namespace {

// The board's address as the socket calls want it; false when the text is
// no numeric address (talav's options have checked it already).
bool SocketAddressOf(const BoardAddress& board, sockaddr_storage& address, socklen_t& length) {
  address = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (inet_pton(AF_INET, board.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(board.port));
    length = sizeof *v4;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET6, board.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(board.port));
    length = sizeof *v6;
    return true;
  }
  return false;
}

std::string Where(const BoardAddress& board) {
  const bool v6 = board.host.find(':') != std::string::npos;
  return (v6 ? "[" + board.host + "]" : board.host) + ":" + std::to_string(board.port);
}

// Waits for the connect under way on `fd` to finish. Returns 0 when it
// did, else the errno that tells why not (ETIMEDOUT when the board never
// answered, EINTR when an ending signal came).
int AwaitConnect(int fd, SignalWatch& signals) {
  const auto until = Clock::now() + kLongestBoardConnect;
  while (true) {
    pollfd watched{fd, POLLOUT, 0};
    const timespec timeout = TimeoutUntil(until);
    const int ready = ppoll(&watched, 1, &timeout, &signals.WaitMask());
    if (ready < 0 && errno == EINTR) {
      if (signals.EndingSignal() != 0) return EINTR;
      continue;
    }
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int problem = 0;
    socklen_t length = sizeof problem;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length) != 0) return errno;
    return problem;
  }
}

}  // namespace

Result<int> ConnectToBoard(const BoardAddress& board, SignalWatch& signals) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!SocketAddressOf(board, address, length)) {
    return Failure{"the board's address " + board.host + " is not a numeric address"};
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failure{std::string("no socket for the board: ") + std::strerror(errno)};
  int problem = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
  if (problem == EINPROGRESS) problem = AwaitConnect(fd, signals);
  if (problem != 0) {
    close(fd);
    if (problem == EINTR) return Failure{};
    return Failure{"the board at " + Where(board) + " cannot be reached: " +
                   (problem == ETIMEDOUT
                        ? std::string("no answer within ") + std::to_string(kLongestBoardConnect.count()) + " s"
                        : std::string(std::strerror(problem)))};
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace talav::door
