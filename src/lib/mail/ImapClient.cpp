/*
 * Talks IMAP to a mail server over a TCP socket, in two layers. The lower one connects, sends one
 * tagged command at a time and gathers untagged answers until the line with the same tag arrives;
 * the upper one logs in, opens a folder, searches and fetches through it. A deadline set at the
 * start of each command bounds all its waits, and a byte budget bounds its answer. Received bytes
 * wait in one buffer shared by line and literal reads, so their order must follow the protocol. A
 * folder has to be selected before searching or fetching.
 */
#include "lib/mail/ImapClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vx::mail {

namespace {

QString sys_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void fail(const QString& text) {
    throw ImapError(text.toStdString());
}

// The byte count of a line ending in "{n}" (or "{n+}"), -1 when it ends otherwise.
qint64 literal_size(const QByteArray& line) {
    if (!line.endsWith('}'))
        return -1;
    // The last brace counts, since earlier text in the line may hold one too. From "BODY[] {12}"
    // this cuts out "12".
    const int open = line.lastIndexOf('{');
    if (open < 0)
        return -1;
    QByteArray n = line.mid(open + 1, line.size() - open - 2);
    if (n.endsWith('+'))
        n.chop(1);
    bool ok = false;
    const qint64 v = n.toLongLong(&ok);
    if (!ok || v < 0 || n.isEmpty())
        return -1;
    return v;
}

// Taken from the steady clock, so that setting the system time neither stretches nor cuts a
// deadline.
qint64 now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool imap_non_ascii(const QByteArray& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > 0x7f)
            return true;
    return false;
}

// A string that fails this test is sent by command() as a literal, whose announced length lets it
// hold line breaks and non-ASCII bytes.
bool imap_quotable(const QByteArray& s) {
    if (imap_non_ascii(s) || s.size() > 1000)
        return false;
    for (char c : s)
        if (c == '\0' || c == '\r' || c == '\n')
            return false;
    return true;
}

// Expects a string that passed imap_quotable, since only the quote and the backslash are escaped
// here: a"b becomes "a\"b".
QByteArray imap_quoted(const QByteArray& s) {
    QByteArray out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

ImapClient::ImapClient(const QString& host, int port, int timeoutMs, int commandMs, int maxReplyBytes)
    : m_timeoutMs(std::max(timeoutMs, 1)), m_commandMs(std::max(commandMs, m_timeoutMs)),
      m_maxReplyBytes(std::max(maxReplyBytes, 0)) {
    // Starts the clock first, because both the connection attempts and the reading of the greeting
    // measure against m_deadline.
    begin("the greeting");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray p = QByteArray::number(port);
    if (getaddrinfo(h.constData(), p.constData(), &hints, &res) != 0 || !res)
        fail(QStringLiteral("Cannot resolve the mail server %1").arg(host));
    QString lastError;
    // The resolved addresses are tried in turn until one connects; the error reported at the end
    // is the last one noted.
    for (addrinfo* a = res; a && m_fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = fcntl(fd, F_GETFL, 0);
        // The socket stays non-blocking for its whole life, so that poll, with its limit, is the
        // only place where connecting, sending and receiving wait.
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd pf{fd, POLLOUT, 0};
            const int wait = int(std::clamp<qint64>(m_deadline - now_ms(), 0, m_timeoutMs));
            rc = poll(&pf, 1, wait) == 1 ? 0 : -1;
            int err = 0;
            socklen_t len = sizeof err;
            // A refused connection also wakes poll, so SO_ERROR has to tell whether connecting
            // succeeded. Its code is put into errno, where sys_error looks.
            if (rc == 0 && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) {
                errno = err;
                rc = -1;
            } else if (rc != 0) {
                errno = ETIMEDOUT;
            }
        }
        if (rc == 0) {
            m_fd = fd;
        } else {
            // Read before the close below, which may change errno.
            lastError = sys_error();
            ::close(fd);
        }
    }
    freeaddrinfo(res);
    if (m_fd < 0)
        fail(
            QStringLiteral("Cannot connect to the mail server %1:%2: %3").arg(host).arg(port).arg(lastError));
    const QByteArray greeting = read_line();
    if (!greeting.startsWith("* OK") && !greeting.startsWith("* PREAUTH")) {
        // A constructor that throws gets no destructor call, so the socket must be closed here.
        close();
        fail(QStringLiteral("The mail server did not greet: %1").arg(QString::fromUtf8(greeting.left(200))));
    }
}

ImapClient::~ImapClient() {
    close();
}

void ImapClient::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The deadline covers every send and read until the next call. withinMs can only shorten it: a
// value above m_commandMs is cut to that, and a negative one means the full time.
void ImapClient::begin(const QByteArray& what, int withinMs) {
    m_what = what;
    m_deadline = now_ms() + (withinMs >= 0 ? std::min(withinMs, m_commandMs) : m_commandMs);
}

// Gives the next poll the smaller of the time left and the per-wait limit: with 5000 ms left and a
// limit of 30000 it returns 5000. Once the deadline has passed it closes the connection and
// throws, which is why some callers call it and ignore the result.
int ImapClient::wait_ms() {
    const qint64 left = m_deadline - now_ms();
    if (left <= 0) {
        close();
        fail(QStringLiteral("The mail server did not finish %1 within %2 s")
                 .arg(QString::fromUtf8(m_what))
                 .arg(m_commandMs / 1000.0));
    }
    return int(std::min<qint64>(left, m_timeoutMs));
}

void ImapClient::send_all(const QByteArray& bytes) {
    if (m_fd < 0)
        fail(QStringLiteral("The mail server connection is closed"));
    qint64 done = 0;
    while (done < bytes.size()) {
        pollfd pf{m_fd, POLLOUT, 0};
        const int wait = wait_ms();
        if (poll(&pf, 1, wait) != 1) {
            if (m_deadline - now_ms() <= 0)
                wait_ms(); // the command's time is up: say so

            close();
            fail(QStringLiteral("Timed out writing to the mail server"));
        }
        // One send may take only part of the bytes, hence the running offset. MSG_NOSIGNAL turns a
        // vanished peer into an error code; without it SIGPIPE could end the process.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            close();
            fail(QStringLiteral("The mail server connection was lost: %1").arg(sys_error()));
        }
        done += n;
    }
}

// Appends the bytes of one successful recv to m_buf, at most 16384, and returns; callers loop
// until they have enough.
void ImapClient::fill() {
    if (m_fd < 0)
        fail(QStringLiteral("The mail server connection is closed"));
    for (;;) {
        pollfd pf{m_fd, POLLIN, 0};
        const int pr = poll(&pf, 1, wait_ms());
        // Only a time-out is handled here. After an interrupted poll, recv finds nothing on the
        // non-blocking socket, reports EAGAIN, and the loop waits again within the same deadline.
        if (pr == 0) {
            if (m_deadline - now_ms() <= 0)
                wait_ms(); // the command's time is up: say so
            close();
            fail(QStringLiteral("Timed out waiting for the mail server"));
        }
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            close();
            fail(QStringLiteral("The mail server closed the connection"));
        }
        // What was read is dropped here, once per read, not line by line: reading stays linear
        // however short the lines.
        if (m_pos > 0) {
            m_buf.remove(0, m_pos);
            // Both offsets index m_buf, so cutting its front moves m_scan by the same amount: with
            // m_pos 10 and m_scan 14 they become 0 and 4.
            m_scan = std::max(0, m_scan - m_pos);
            m_pos = 0;
        }
        m_buf.append(chunk, int(n));
        return;
    }
}

QByteArray ImapClient::read_line() {
    for (;;) {
        // A line's end is looked for only in what came since the last look (a CR at the end of the
        // last read may start it).
        const int at = m_buf.indexOf("\r\n", std::max(m_pos, m_scan));
        if (at >= 0) {
            QByteArray line = m_buf.mid(m_pos, at - m_pos);
            m_pos = at + 2;
            m_scan = m_pos;
            return line;
        }
        // Steps back one byte for a split line end: with "ab\r" in the buffer and m_pos 0, m_scan
        // becomes 2, and an LF arriving next completes the match.
        m_scan = std::max(m_pos, int(m_buf.size()) - 1);
        if (m_buf.size() - m_pos > kMaxLineBytes) {
            close();
            fail(QStringLiteral("The mail server sent a line longer than %1 bytes").arg(kMaxLineBytes));
        }
        fill();
    }
}

// Counts bytes instead of looking for line ends, as a literal may contain them. The casts to int
// hold because read_response has checked n against its int budget.
QByteArray ImapClient::read_exact(qint64 n) {
    while (m_buf.size() - m_pos < n)
        fill();
    QByteArray out = m_buf.mid(m_pos, int(n));
    m_pos += int(n);
    m_scan = m_pos;
    return out;
}

// Reads one answer, which goes on after each literal. For "* 1 FETCH (BODY[] {5}", five bytes and
// ")", the line becomes "* 1 FETCH (BODY[] {5})" and the five bytes are its one literal. The
// budget belongs to the caller and runs on over all answers to a command.
ImapUntagged ImapClient::read_response(int* budget) {
    ImapUntagged r;
    for (;;) {
        const QByteArray line = read_line();
        // Every line is held against the budget with what keeping it costs, an empty one too: a
        // server sending nothing but line ends must end the command as one sending long lines.
        *budget -= line.size() + kLineCostBytes;
        r.line += line;
        const qint64 n = literal_size(line);
        if (n < 0)
            break;
        // Checked before reading, so a huge announced size ends the command without being
        // buffered. A budget already below zero fails here too, even for a literal of 0 bytes.
        if (n > *budget) {
            close();
            fail(QStringLiteral("The mail server's answer is larger than %1 bytes").arg(m_maxReplyBytes));
        }
        *budget -= int(n);
        r.literals.append(read_exact(n));
    }
    if (*budget < 0) {
        close();
        fail(QStringLiteral("The mail server's answer is larger than %1 bytes").arg(m_maxReplyBytes));
    }
    return r;
}

ImapReply ImapClient::command(const QByteArray& name, const QList<ImapArg>& args, int withinMs) {
    const QByteArray tag = "A" + QByteArray::number(++m_tag).rightJustified(4, '0');
    begin(name, withinMs);
    QByteArray pending = tag + ' ' + name;
    int budget = m_maxReplyBytes;
    ImapReply reply;
    // Splits the final line: "A0001 OK done" gives status "OK" and text "done". NO is returned for
    // the caller to judge. BAD throws but leaves the connection open, so a LOGOUT can still
    // follow; any other status closes it.
    auto take_tagged = [&](const QByteArray& line) {
        const QByteArray rest = line.mid(tag.size() + 1);
        const int sp = rest.indexOf(' ');
        reply.status = (sp < 0 ? rest : rest.left(sp)).toUpper();
        reply.text = sp < 0 ? QByteArray() : rest.mid(sp + 1);
        if (reply.status == "BAD")
            fail(QStringLiteral("The mail server refused %1: %2")
                     .arg(QString::fromUtf8(name), QString::fromUtf8(reply.text.left(300))));
        if (reply.status != "OK" && reply.status != "NO") {
            close();
            fail(QStringLiteral("The mail server answered %1 with %2")
                     .arg(QString::fromUtf8(name), QString::fromUtf8(line.left(300))));
        }
    };
    // Arguments gather in pending until one needs a literal. A user "ann" with the password "pé"
    // sends A0001 LOGIN "ann" {3}, waits for the "+" line, and leaves the three password bytes in
    // pending to go out with what follows.
    for (const ImapArg& a : args) {
        if (a.kind == ImapArg::Atom || imap_quotable(a.text)) {
            pending += ' ' + (a.kind == ImapArg::Atom ? a.text : imap_quoted(a.text));
            continue;
        }
        // A literal: its size, then its bytes once the server says go ahead.
        send_all(pending + " {" + QByteArray::number(a.text.size()) + "}\r\n");
        pending.clear();
        for (;;) {
            ImapUntagged r = read_response(&budget);
            if (r.line.startsWith('+'))
                break;
            if (r.line.startsWith(tag + ' ')) {
                take_tagged(r.line); // the server refused the command before its literal
                return reply;
            }
            reply.untagged.append(std::move(r));
        }
        pending = a.text;
    }
    send_all(pending + "\r\n");
    for (;;) {
        ImapUntagged r = read_response(&budget);
        if (r.line.startsWith(tag + ' ')) {
            take_tagged(r.line);
            return reply;
        }
        if (r.line.startsWith("* BYE")) {
            // The server goes; the tagged answer may still follow (LOGOUT), or not.
            if (name == "LOGOUT") {
                reply.untagged.append(std::move(r));
                continue;
            }
            close();
            fail(QStringLiteral("The mail server closed the connection: %1")
                     .arg(QString::fromUtf8(r.line.mid(6, 300))));
        }
        reply.untagged.append(std::move(r));
    }
}

ImapSession::ImapSession(const QString& host, int port, const QString& user, const QString& password,
                         int timeoutMs, int commandMs)
    : m_client(host, port, timeoutMs, commandMs) {
    ImapReply r;
    try {
        // If this constructor throws, ~ImapSession does not run, so both failure paths say
        // good-bye themselves; destroying m_client then closes the socket.
        r = m_client.command("LOGIN", {ImapArg::string(user.toUtf8()), ImapArg::string(password.toUtf8())});
    } catch (const ImapError&) {
        logout_quietly();
        throw;
    }
    if (!r.ok()) {
        logout_quietly();
        throw ImapError(QStringLiteral("The mail server refused the log-in of %1: %2")
                            .arg(user, QString::fromUtf8(r.text.left(300)))
                            .toStdString());
    }
}

// Swallows ImapError because the destructor calls it, where an escaping exception would end the
// program, and because the log-in paths must report their own error, not this one.
void ImapSession::logout_quietly() {
    if (!m_client.connected())
        return;
    // The good-bye needs no long wait: one per-wait time-out at most, whatever the server does.
    try {
        m_client.command("LOGOUT", {}, m_client.timeout_ms());
    } catch (const ImapError&) {
    }
}

ImapSession::~ImapSession() {
    logout_quietly();
}

void ImapSession::select(const QString& mailbox) {
    const ImapReply r = m_client.command("SELECT", {ImapArg::string(mailbox.toUtf8())});
    if (!r.ok())
        throw ImapError(QStringLiteral("The mail server refused to open the folder %1: %2")
                            .arg(mailbox, QString::fromUtf8(r.text.left(300)))
                            .toStdString());
}

// An empty list with *ok true means nothing matched; *ok false means the server answered NO. A BAD
// answer or a lost connection throws from command() instead.
QList<QByteArray> ImapSession::search(const QList<ImapArg>& criterion, bool* ok) {
    QList<ImapArg> args;
    bool wide = false;
    // The character set is named only when a search string needs it; a plain ASCII search goes out
    // without CHARSET.
    for (const ImapArg& a : criterion)
        wide = wide || (a.kind == ImapArg::String && imap_non_ascii(a.text));
    if (wide)
        args << ImapArg::atom("CHARSET") << ImapArg::atom("UTF-8");
    args += criterion;
    const ImapReply r = m_client.command("SEARCH", args);
    *ok = r.ok();
    if (!r.ok())
        return {};
    for (const ImapUntagged& u : r.untagged) {
        if (!u.line.startsWith("* SEARCH"))
            continue;
        QList<QByteArray> seqs;
        // "* SEARCH 2 84" leaves " 2 84" after 8 characters; the leading blank yields an empty
        // piece, which is skipped, and two numbers remain.
        for (const QByteArray& n : u.line.mid(8).split(' '))
            if (!n.isEmpty())
                seqs.append(n);
        return seqs;
    }
    return {};
}

// seq has to be a single message number, as the answer is matched against it literally, and item
// comes without its parentheses.
QByteArray ImapSession::fetch_literal(const QByteArray& seq, const QByteArray& item, bool* ok) {
    const ImapReply r = m_client.command("FETCH", {ImapArg::atom(seq), ImapArg::atom("(" + item + ")")});
    *ok = r.ok();
    if (!r.ok())
        return {};
    // Answers about other messages may be mixed in, so the number is compared as well. When the
    // server says OK but sends no literal for this message, *ok still ends up false.
    for (const ImapUntagged& u : r.untagged)
        if (u.line.startsWith("* " + seq + " FETCH") && !u.literals.isEmpty())
            return u.literals.first();
    *ok = false;
    return {};
}

} // namespace vx::mail
