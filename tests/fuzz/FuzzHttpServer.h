#pragma once
// The HTTP server on 127.0.0.1 that the drivers of a client put in front of it (a stand-in
// engine, a fake driver, a proxy): the driver adds its handlers to `svr`, then start() binds a
// free port and serves on a thread of its own until stop().
#include "fuzz/FuzzHarness.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace vxfuzz {

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer() { stop(); }

    // Serves on 127.0.0.1:port; a Failure when it is not listening within 10 s.
    void start() {
        port = svr.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw Failure("the stand-in server cannot bind to 127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!svr.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!svr.is_running())
            throw Failure("the stand-in server does not listen");
    }
    // Stops serving and joins its thread (again: nothing). A driver whose handlers use state of its
    // own calls it before that state goes.
    void stop() {
        svr.stop();
        if (thread.joinable())
            thread.join();
    }

    httplib::Server svr;
    std::thread thread;
    int port = 0;
};

} // namespace vxfuzz
