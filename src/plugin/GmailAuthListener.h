#pragma once
// The loopback listener of the Gmail consent flow: it waits for the browser's redirect that
// carries the authorisation code and this sign-in's `state`, and nothing else ends or starves the
// wait. Connections are served side by side (poll, no thread): each may take 10 s and 8 KiB for its
// request line, at most 32 are held at once (a new one pushes out the oldest), and the backlog is
// the system's largest. Requests that are not a sign-in answer (an icon, a probe), or that carry a
// `state` other than this sign-in's, are answered and the wait goes on; only an answer with the
// right `state` ends it, with its code or its error.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <vector>

namespace plugin::gmail {

// What one request line ("GET /?code=...&state=... HTTP/1.1") is to the sign-in.
struct ConsentAnswer {
    enum Kind {
        NotAnAnswer, // not a GET, or neither code nor error: answered 404/400, the wait goes on
        Foreign,     // code or error with another state: answered 400, the wait goes on
        Refused,     // this sign-in's state with an error: the sign-in fails with `text`
        Code,        // this sign-in's state with a code (`text`)
    } kind = NotAnAnswer;
    QString text;
};
ConsentAnswer judge_request_line(const QByteArray& line, const QString& state);

class ConsentListener {
public:
    static constexpr int kRequestSec = 10;        // one connection's time for its request line
    static constexpr int kMaxRequestBytes = 8192; // its longest request line
    static constexpr std::size_t kMaxPeers = 32;  // connections held at once

    // Listens on 127.0.0.1 at a port the system assigns; throws GmailError when it cannot.
    ConsentListener();
    ~ConsentListener();
    ConsentListener(const ConsentListener&) = delete;
    ConsentListener& operator=(const ConsentListener&) = delete;
    int port() const { return m_port; }

    // The answer with this `state` (Code or Refused), or nothing (kind NotAnAnswer) once the
    // deadline has passed.
    ConsentAnswer wait(const QString& state, std::chrono::steady_clock::time_point deadline);

private:
    struct Peer {
        int fd;
        QByteArray buf;
        std::chrono::steady_clock::time_point until;
    };
    void accept_all();
    void drop(std::size_t i);
    int m_fd = -1;
    int m_port = 0;
    std::vector<Peer> m_peers;
};

} // namespace plugin::gmail
