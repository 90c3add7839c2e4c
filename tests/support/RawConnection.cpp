/*
 * Drives one blocking TCP socket to loopback and gathers the bytes it receives in a single growing
 * buffer. The reading methods go through readSome(), which polls, receives once and records the
 * end of the stream; readUntil() and status() then look at the whole buffer. A descriptor of -1
 * stands for no connection, and ownership of an open one passes on with a move.
 */
#include "support/RawConnection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace testsupport {

using Clock = std::chrono::steady_clock;

namespace {
// Clamped at 0 because poll() takes a negative time-out as waiting without end. Fractions are cut
// off, so 0.9 ms left counts as 0.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

RawConnection::RawConnection(int port) {
    // Close-on-exec keeps a program started by the test from inheriting the socket and holding the
    // connection open.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        // Marks the object invalid and keeps the destructor from closing the same number again.
        fd_ = -1;
        return;
    }
    // Without Nagle's delay, small pieces go out at once instead of waiting to be joined with
    // later ones.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ended_(other.ended_), received_(std::move(other.received_)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
    // Self-assignment would otherwise close the very descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        ended_ = other.ended_;
        received_ = std::move(other.received_);
    }
    return *this;
}

// The system may take part of the text, so the loop cuts off what went: 60000 of 100000 bytes sent
// leaves 40000. Empty text succeeds even without a connection.
bool RawConnection::send(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!text.empty()) {
        if (fd_ < 0) return false;
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, millisecondsLeft(deadline)) <= 0) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would by
        // default end the process.
        ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t RawConnection::sendSome(std::string_view text) {
    if (fd_ < 0 || text.empty()) return 0;
    const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

// True means the stream has not ended, not that bytes came: a time-out gives true as well.
bool RawConnection::readSome(std::chrono::milliseconds wait) {
    if (fd_ < 0 || ended_) return false;
    pollfd ready{fd_, POLLIN, 0};
    int got = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (got <= 0) return true;
    char buffer[16384];
    ssize_t read = ::recv(fd_, buffer, sizeof buffer, 0);
    if (read > 0) {
        received_.append(buffer, static_cast<std::size_t>(read));
        return true;
    }
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // A reset or other read error counts as the end just like an orderly close, and later calls
    // return at once.
    ended_ = true;
    return false;
}

bool RawConnection::readUntil(std::string_view marker, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Searching the whole buffer finds a marker split across two reads. It also matches bytes from
    // an earlier reply, since the buffer is not emptied.
    while (received_.find(marker) == std::string::npos) {
        int left = millisecondsLeft(deadline);
        if (left == 0 || !readSome(std::chrono::milliseconds(left))) return received_.find(marker) != std::string::npos;
    }
    return true;
}

bool RawConnection::closedByPeer(std::chrono::milliseconds wait) {
    auto deadline = Clock::now() + wait;
    // The body runs before the time is checked, so a wait of 0 still makes one read attempt.
    do {
        if (!readSome(std::chrono::milliseconds(millisecondsLeft(deadline)))) return true;
    } while (millisecondsLeft(deadline) > 0);
    return ended_;
}

int RawConnection::status() const {
    // In "HTTP/1.1 404" the code sits at offsets 9 to 11, hence at least 12 characters.
    if (received_.rfind("HTTP/1.", 0) != 0 || received_.size() < 12) return 0;
    return std::atoi(received_.substr(9, 3).c_str());
}

int statusOf(int port, const std::string& request, std::chrono::milliseconds timeout) {
    RawConnection connection(port);
    if (!connection.valid() || !connection.send(request, timeout)) return 0;
    connection.readUntil("\r\n", timeout);
    return connection.status();
}

bool allowOpenFiles(std::size_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // Raises the soft limit alone: with soft 1024 and hard 4096, a count of 2000 succeeds and 5000
    // fails.
    if (limit.rlim_cur >= count) return true;
    if (limit.rlim_max < count) return false;
    limit.rlim_cur = count;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace testsupport
