#pragma once
// A raw HTTP client connection to a service on loopback, for tests that play a crowd of clients
// or a hostile one: it sends exactly the bytes it is given and keeps what comes back; nothing is
// parsed but the status line. Every wait is bounded by its time-out.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

class RawConnection {
public:
    // Connects to 127.0.0.1:`port`; valid() tells whether it could.
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Sends all of `text`; false when the peer closed or the time ran out.
    bool send(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends what the system takes of `text` at once, without waiting: the bytes sent (0 also
    // once the peer has closed).
    std::size_t sendSome(std::string_view text);
    // Reads until what came holds `marker`; false when the peer closed or the time ran out first.
    bool readUntil(std::string_view marker, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads what waits (at most `wait` for it); true once the peer has closed the connection.
    bool closedByPeer(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // The reply's status (0 while no status line came).
    int status() const;
    const std::string& received() const { return received_; }

private:
    // Reads once, waiting up to `wait`; false at the end of the stream.
    bool readSome(std::chrono::milliseconds wait);
    int fd_ = -1;
    bool ended_ = false;
    std::string received_;
};

// The status of the reply to `request`, sent whole on a new connection (0: none in time).
int statusOf(int port, const std::string& request, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Raises this process's limit of open files (and its children's) to at least `count`, when the
// hard limit allows; false when it does not.
bool allowOpenFiles(std::size_t count);

}  // namespace testsupport
