/*
 * Runs a small IMAP server on a loopback socket for tests. The constructor binds, listens and
 * starts a thread in serve(), which accepts one client at a time and hands it to session(); a
 * second client waits until the first session ends. session() gets each command from
 * read_command() as decoded tokens, records it, looks for a scripted answer and otherwise answers
 * from the stored folders. Folders, script and transcript are shared with the test's thread under
 * m_mx, which is not held while waiting for a command.
 */
#include "ImapFake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace vxtest {

namespace {

// Buffers what the socket delivers, so one read may hold several lines or a line and part of a
// literal. Does not own fd: serve() closes it. Once ok is false the session ends.
struct Conn {
    int fd;
    QByteArray buf;
    bool ok = true;

    bool fill() {
        // Timeout, error and end of stream all count as the client being gone. The limit also
        // bounds how long a silent client can hold up the destructor's join.
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 10000) != 1)
            return ok = false;
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return ok = false;
        buf.append(chunk, int(n));
        return true;
    }
    bool line(QByteArray* out) {
        for (;;) {
            const int at = buf.indexOf("\r\n");
            if (at >= 0) {
                *out = buf.left(at);
                // Bytes after the line stay for the next call: "a LOGOUT\r\nb" yields "a LOGOUT"
                // and leaves "b".
                buf.remove(0, at + 2);
                return true;
            }
            if (!fill())
                return false;
        }
    }
    // Literals are read by count because their bytes may contain line ends; part of them may
    // already be in buf.
    bool exact(int n, QByteArray* out) {
        while (buf.size() < n)
            if (!fill())
                return false;
        *out = buf.left(n);
        buf.remove(0, n);
        return true;
    }
    void send(const QByteArray& b) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. A short write counts as failure too.
        if (::send(fd, b.constData(), b.size(), MSG_NOSIGNAL) != b.size())
            ok = false;
    }
};

// One word of a command, without quotes or escapes. A literal sets both flags; they only decide
// how the transcript shows the text.
struct Token {
    QByteArray text;
    bool string = false;
    bool literal = false;
};

// Splits one command (with its literals read) into tokens; false when the client went away.
bool read_command(Conn& c, QList<Token>* out) {
    QByteArray line;
    if (!c.line(&line))
        return false;
    // One pass per physical line: a literal ends its line, and the command goes on with the line
    // read after the literal's bytes.
    for (;;) {
        int i = 0;
        while (i < line.size()) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            Token t;
            if (line[i] == '"') {
                t.string = true;
                ++i;
                while (i < line.size() && line[i] != '"') {
                    // Skips the backslash and keeps the character after it, so an escaped quote
                    // does not end the string.
                    if (line[i] == '\\' && i + 1 < line.size())
                        ++i;
                    t.text += line[i++];
                }
                ++i;
            } else if (line[i] == '{' && line.endsWith('}')) {
                // For "{12}" the slice leaves out both braces and gives 12, the number of bytes
                // that follow the line.
                const int n = line.mid(i + 1, line.size() - i - 2).toInt();
                // Has to go out before the read: a client sending a synchronizing literal holds
                // the bytes back until it sees this line.
                c.send("+ go ahead\r\n");
                t.string = t.literal = true;
                if (!c.exact(n, &t.text))
                    return false;
                out->append(t);
                if (!c.line(&line))
                    return false;
                // Marks that line was replaced, so the outer loop scans the new one; without it
                // the command would end at the literal.
                i = -1;
                break;
            } else {
                // Brackets are ordinary characters here, so "(BODY.PEEK[HEADER])" stays one token.
                while (i < line.size() && line[i] != ' ')
                    t.text += line[i++];
            }
            out->append(t);
        }
        if (i != -1)
            return true;
    }
}

QByteArray header_part(const QByteArray& m) {
    // Keeps the blank line that ends the header; a message without one counts as all header.
    const int at = m.indexOf("\r\n\r\n");
    return at < 0 ? m : m.left(at + 4);
}

// The unfolded value of a header field (name without case), empty when absent.
QByteArray header_value(const QByteArray& m, const QByteArray& name) {
    const QList<QByteArray> lines = header_part(m).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray l = lines[i].trimmed();
        // The colon is part of the comparison, so "Subject" does not match "Subject-Id:". The
        // first matching field wins.
        if (!l.toLower().startsWith(name.toLower() + ":"))
            continue;
        QByteArray v = l.mid(name.size() + 1).trimmed();
        // Continuation lines begin with a blank or tab and are joined by one blank: "Subject:
        // order\r\n 4711" gives "order 4711".
        for (int j = i + 1; j < lines.size() && (lines[j].startsWith(' ') || lines[j].startsWith('\t')); ++j)
            v += ' ' + lines[j].trimmed();
        return v;
    }
    return {};
}

} // namespace

ImapFake::ImapFake(QByteArray user, QByteArray password)
    : m_user(std::move(user)), m_password(std::move(password)) {
    // operator[] inserts an empty folder under the name.
    m_folders["INBOX"];
    m_folders["Sent"];
    m_folders["Drafts"];
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname() below reads it back for
    // port().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0)
        throw std::runtime_error("ImapFake: cannot listen");
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Started last, when the socket listens and the port is known, so a client can connect as soon
    // as the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

ImapFake::~ImapFake() {
    // The flag comes first, then the shutdown wakes a thread waiting on the socket. The descriptor
    // is closed only after the join, since its number could otherwise be reused while serve()
    // still polls it.
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
}

void ImapFake::add_folder(const QByteArray& name) {
    std::lock_guard<std::mutex> g(m_mx);
    // A folder that exists already keeps its messages.
    m_folders[name];
}
void ImapFake::remove_folder(const QByteArray& name) {
    std::lock_guard<std::mutex> g(m_mx);
    m_folders.remove(name);
}
void ImapFake::add(const QByteArray& folder, const QByteArray& bytes) {
    std::lock_guard<std::mutex> g(m_mx);
    // Creates the folder when it is missing, unlike the client's APPEND.
    m_folders[folder].append({bytes, {}});
}
QList<ImapFake::Message> ImapFake::folder(const QByteArray& name) const {
    std::lock_guard<std::mutex> g(m_mx);
    // A snapshot that later commands do not change; an unknown name gives an empty list.
    return m_folders.value(name);
}
void ImapFake::script(const QByteArray& when, const QByteArray& answer) {
    std::lock_guard<std::mutex> g(m_mx);
    // Stays in force until replaced, and an empty answer lifts it. The command must be in
    // capitals, as session() looks it up that way; the argument is matched as sent.
    m_script[when] = answer;
}
QStringList ImapFake::transcript() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_transcript;
}
void ImapFake::clear_transcript() {
    std::lock_guard<std::mutex> g(m_mx);
    m_transcript.clear();
}

void ImapFake::serve() {
    while (!m_stop) {
        pollfd pf{m_listen, POLLIN, 0};
        // The short wait lets the loop look at m_stop regularly even when nobody connects.
        if (poll(&pf, 1, 100) != 1)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        session(fd);
        ::close(fd);
    }
}

void ImapFake::session(int fd) {
    Conn c{fd, {}};
    c.send("* OK fake IMAP ready\r\n");
    QByteArray selected;
    while (c.ok && !m_stop) {
        QList<Token> t;
        // A command needs at least a tag and a name; a blank line therefore ends the connection.
        if (!read_command(c, &t) || t.size() < 2)
            return;
        const QByteArray tag = t[0].text;
        const QByteArray cmd = t[1].text.toUpper();
        QByteArray answer;
        {
            // Recorded before anything is answered, so a test that has the reply also finds the
            // command in the transcript. The tag is left out.
            std::lock_guard<std::mutex> g(m_mx);
            QString shown = QString::fromUtf8(cmd);
            for (int i = 2; i < t.size(); ++i)
                shown += QLatin1Char(' ') +
                         (t[i].literal  ? QStringLiteral("{literal}<%1>").arg(QString::fromUtf8(t[i].text))
                          : t[i].string ? QStringLiteral("<%1>").arg(QString::fromUtf8(t[i].text))
                                        : QString::fromUtf8(t[i].text));
            // The arguments of LOGIN are dropped, which keeps the password out of the transcript.
            m_transcript.append(cmd == "LOGIN" ? QStringLiteral("LOGIN") : shown);
            // The entry with the first argument goes before the one for the command alone: "SELECT
            // Sent" can fail while other folders follow "SELECT".
            answer = m_script.value(t.size() > 2 ? cmd + ' ' + t[2].text : cmd);
            if (answer.isEmpty())
                answer = m_script.value(cmd);
        }
        if (answer == "DROP")
            return;
        if (answer == "NO" || answer == "BAD") {
            c.send(tag + ' ' + answer + " scripted\r\n");
            continue;
        }
        // Held until the command is answered. The lock above must be released by then, because
        // std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> g(m_mx);
        auto done = [&](const QByteArray& status, const QByteArray& text) {
            c.send(tag + ' ' + status + ' ' + text + "\r\n");
        };
        if (cmd == "LOGOUT") {
            c.send("* BYE logging out\r\n");
            done("OK", "LOGOUT completed");
            return;
        } else if (cmd == "LOGIN") {
            if (t.size() == 4 && t[2].text == m_user && t[3].text == m_password)
                done("OK", "LOGIN completed");
            else
                done("NO", "[AUTHENTICATIONFAILED] Invalid credentials");
        } else if (cmd == "SELECT") {
            if (t.size() == 3 && m_folders.contains(t[2].text)) {
                // Changed only on success, so a failed SELECT leaves the earlier folder selected.
                selected = t[2].text;
                c.send("* " + QByteArray::number(m_folders[selected].size()) + " EXISTS\r\n");
                done("OK", "[READ-WRITE] SELECT completed");
            } else {
                done("NO", "Mailbox doesn't exist");
            }
        } else if (cmd == "SEARCH" && !selected.isEmpty()) {
            int i = 2;
            // Steps over CHARSET and its value: in "SEARCH CHARSET UTF-8 SUBJECT x" the criterion
            // is then at index 4. An i still at 2 below means no charset was given.
            if (i < t.size() && t[i].text.toUpper() == "CHARSET")
                i += 2;
            QByteArray field, needle;
            if (i + 1 < t.size() && t[i].text.toUpper() == "SUBJECT") {
                field = "Subject";
                needle = t[i + 1].text;
            } else if (i + 2 < t.size() && t[i].text.toUpper() == "HEADER") {
                field = t[i + 1].text;
                needle = t[i + 2].text;
            } else {
                done("BAD", "Unknown search criterion");
                continue;
            }
            const bool wide = std::any_of(needle.begin(), needle.end(), [](char ch) { return ch < 0; });
            if (wide && i == 2) {
                done("BAD", "[BADCHARSET] 8-bit search text without CHARSET");
                continue;
            }
            QByteArray hits;
            const QList<Message>& msgs = m_folders[selected];
            // Matches any part of the field regardless of case and reports positions from 1: hits
            // in the first and third message give "* SEARCH 1 3".
            for (int n = 0; n < msgs.size(); ++n)
                if (QString::fromUtf8(header_value(msgs[n].bytes, field))
                        .contains(QString::fromUtf8(needle), Qt::CaseInsensitive))
                    hits += ' ' + QByteArray::number(n + 1);
            c.send("* SEARCH" + hits + "\r\n");
            done("OK", "SEARCH completed");
        } else if (cmd == "FETCH" && !selected.isEmpty() && t.size() == 4) {
            // Text that is not a single number, such as "1:3", becomes 0 and is refused below.
            const int n = t[2].text.toInt();
            QList<Message>& msgs = m_folders[selected];
            if (n < 1 || n > msgs.size()) {
                done("NO", "No such message");
                continue;
            }
            // A reference, so that a flag set below reaches the stored message.
            Message& m = msgs[n - 1];
            const QByteArray item = t[3].text.toUpper();
            // These defaults answer "(BODY.PEEK[])"; the PEEK forms leave \Seen alone.
            QByteArray name = "BODY[]", data = m.bytes;
            if (item == "(BODY.PEEK[HEADER])") {
                name = "BODY[HEADER]";
                data = header_part(m.bytes);
            } else if (item == "(RFC822)" || item == "(BODY[])") {
                name = item == "(RFC822)" ? "RFC822" : "BODY[]";
                m.flags.insert("\\Seen");
            } else if (item != "(BODY.PEEK[])") {
                done("BAD", "Unknown fetch item");
                continue;
            }
            // The size counts bytes, which lets the client read data containing line ends.
            c.send("* " + t[2].text + " FETCH (" + name + " {" + QByteArray::number(data.size()) + "}\r\n" +
                   data + ")\r\n");
            done("OK", "FETCH completed");
        } else if (cmd == "APPEND" && t.size() >= 4) {
            if (!m_folders.contains(t[2].text)) {
                done("NO", "[TRYCREATE] Mailbox doesn't exist");
                continue;
            }
            // The message is the last token, since flags and a date may stand before it.
            Message m{t.last().text, {}};
            const QByteArray flags = t[3].text;
            if (flags.startsWith('(') && flags.size() > 2)
                for (const QByteArray& f : flags.mid(1, flags.size() - 2).split(' '))
                    m.flags.insert(f);
            m_folders[t[2].text].append(m);
            done("OK", "APPEND completed");
        } else if (cmd == "CAPABILITY") {
            c.send("* CAPABILITY IMAP4rev1\r\n");
            done("OK", "CAPABILITY completed");
        } else {
            // SEARCH and FETCH also end here while no folder is selected.
            done("BAD", "Unknown command");
        }
    }
}

} // namespace vxtest
