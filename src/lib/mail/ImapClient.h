#pragma once
// An IMAP4rev1 client (RFC 3501) on one plain TCP connection: tagged commands whose arguments are
// atoms or strings (a quoted string where one can carry the text, else a literal sent only after
// the server's go-ahead), answers read line by line with their literals, every read capped in size
// and bounded in time: one command's answer may hold maxReplyBytes (kMaxReplyBytes unless given),
// each line counted with its bytes and a fixed cost (so empty lines too), its literals with theirs. Two time
// bounds hold: each wait for the server (timeoutMs) and the whole of one command, from its first byte sent to
// its tagged answer (commandMs; the connection with its greeting counts as one command), so a server that
// trickles a byte under each wait still ends the command. A NO answer is returned to the caller; a BAD
// answer, a dropped connection, a time-out or an answer that breaks the framing throws ImapError (and closes
// the connection, except for BAD).
//
// ImapSession logs in on construction and sends LOGOUT when it goes, on every path.
#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace vx::mail {

class ImapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One argument of a command.
struct ImapArg {
    enum Kind { Atom, String };
    Kind kind = Atom;
    QByteArray text;
    static ImapArg atom(const QByteArray& a) { return {Atom, a}; }
    static ImapArg string(const QByteArray& s) { return {String, s}; }
};

// An untagged answer line ("* ..."), its literals taken out: `line` holds "{n}" where each stood.
struct ImapUntagged {
    QByteArray line;
    QList<QByteArray> literals;
};

struct ImapReply {
    QByteArray status; // "OK" or "NO" (a BAD answer throws)
    QByteArray text;   // the rest of the tagged line
    QList<ImapUntagged> untagged;
    bool ok() const { return status == "OK"; }
};

// Whether the text can go as a quoted string (7-bit, no NUL, CR or LF).
bool imap_quotable(const QByteArray& s);
// Whether the text holds a byte outside US-ASCII.
bool imap_non_ascii(const QByteArray& s);
// The quoted form: "..." with double quote and backslash escaped.
QByteArray imap_quoted(const QByteArray& s);

class ImapClient {
public:
    static constexpr int kMaxLineBytes = 1024 * 1024;
    static constexpr int kMaxReplyBytes = 64 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr int kDefaultCommandMs = 120000;
    // What each answer line costs against kMaxReplyBytes beside its bytes: its line end and what
    // the client keeps for it (its entry in the answer's list and the list's share).
    static constexpr int kLineCostBytes = 96;

    // Connects (throws ImapError when the server cannot be reached or does not greet with OK).
    // A commandMs below timeoutMs is raised to it.
    ImapClient(const QString& host, int port, int timeoutMs = kDefaultTimeoutMs,
               int commandMs = kDefaultCommandMs, int maxReplyBytes = kMaxReplyBytes);
    ~ImapClient();
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Sends one command and reads its answer up to its tagged line, within commandMs (or, when
    // given, the shorter withinMs).
    ImapReply command(const QByteArray& name, const QList<ImapArg>& args = {}, int withinMs = -1);
    bool connected() const { return m_fd >= 0; }
    int timeout_ms() const { return m_timeoutMs; }
    int command_ms() const { return m_commandMs; }
    int max_reply_bytes() const { return m_maxReplyBytes; }
    void close();

private:
    void send_all(const QByteArray& bytes);
    QByteArray read_line();
    QByteArray read_exact(qint64 n);
    // Reads one answer line with its literals; the text of the line with "{n}" kept.
    ImapUntagged read_response(int* budget);
    void fill();
    // Starts the whole-command clock of `what`.
    void begin(const QByteArray& what, int withinMs = -1);
    // How long the next wait may last: the per-wait time-out, cut to what is left of the command's
    // time; throws (closing the connection) when nothing is left.
    int wait_ms();

    int m_fd = -1;
    int m_timeoutMs;
    int m_commandMs;
    int m_maxReplyBytes;
    qint64 m_deadline = 0; // steady-clock milliseconds
    QByteArray m_what;     // the command under way, for the error text
    QByteArray m_buf;      // what came from the server; m_pos onwards is not read yet
    int m_pos = 0;
    int m_scan = 0; // where the search for the next line's end goes on
    int m_tag = 0;
};

// A logged-in connection; LOGOUT is sent when it goes (errors of the LOGOUT itself are ignored).
class ImapSession {
public:
    // Throws ImapError when the log-in is refused.
    ImapSession(const QString& host, int port, const QString& user, const QString& password,
                int timeoutMs = ImapClient::kDefaultTimeoutMs, int commandMs = ImapClient::kDefaultCommandMs);
    ~ImapSession();
    ImapClient& client() { return m_client; }
    ImapReply command(const QByteArray& name, const QList<ImapArg>& args = {}) {
        return m_client.command(name, args);
    }
    // SELECT; throws ImapError when the server refuses it.
    void select(const QString& mailbox);
    // SEARCH with one criterion and its string; CHARSET UTF-8 is added for a non-ASCII string.
    // Returns the sequence numbers of the first SEARCH line (empty on NO; *ok tells which).
    QList<QByteArray> search(const QList<ImapArg>& criterion, bool* ok);
    // FETCH of one message's data item (e.g. "BODY.PEEK[HEADER]"): its first literal, or null
    // when the fetch answers NO or gives no literal.
    QByteArray fetch_literal(const QByteArray& seq, const QByteArray& item, bool* ok);

private:
    void logout_quietly();
    ImapClient m_client;
};

} // namespace vx::mail
