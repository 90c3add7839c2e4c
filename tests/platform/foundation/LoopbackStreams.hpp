#pragma once
// A fake HTTP server on loopback for the main loop's transfers and streams, serving on threads
// of its own until it goes:
//   "/text"   200 with the body "hello"
//   "/stream" 200, one event ("data: hello"), then a comment line every few milliseconds
//             until the client or the server goes
//   "/silent" 200, one byte, then nothing until the server goes
//   "/gone"   404 (a stream that is not there: final)
//   "/down"   503 (a stream that will be back: retried)
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class LoopbackStreams {
public:
    LoopbackStreams() {
        server_.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        server_.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
                const std::string text = sent ? ":\n" : "data: hello\n\n";
                sent = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return sink.write(text.data(), text.size());  // false once the client has gone
            });
        });
        server_.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (sent) return true;
                sent = true;
                return sink.write(".", 1);
            });
        });
        server_.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such stream", "text/plain");
        });
        server_.Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackStreams() {
        server_.stop();
        thread_.join();
    }
    LoopbackStreams(const LoopbackStreams&) = delete;
    LoopbackStreams& operator=(const LoopbackStreams&) = delete;

    std::string link(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
