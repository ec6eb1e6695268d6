#pragma once
// A small IMAP server on 127.0.0.1 for the mail connectors' tests: one user, folders of messages
// with their flags, and the commands a client of the Bridge sends (LOGIN, SELECT, SEARCH with
// SUBJECT or HEADER and an optional CHARSET, FETCH of RFC822 / BODY[] / BODY.PEEK[] /
// BODY.PEEK[HEADER], APPEND, LOGOUT). Strings arrive quoted or as literals (the go-ahead is sent
// before a literal's bytes are read). Scripted answers make a command answer NO or BAD or drop the
// connection; every command line is kept in a transcript with its strings decoded.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

namespace vxtest {

class ImapFake {
public:
    struct Message {
        QByteArray bytes;
        QSet<QByteArray> flags;
    };

    ImapFake(QByteArray user, QByteArray password);
    ~ImapFake();
    int port() const { return m_port; }

    // Adds a folder (INBOX, Sent and Drafts exist from the start unless removed).
    void add_folder(const QByteArray& name);
    void remove_folder(const QByteArray& name);
    // Appends a message to a folder; its sequence number is its position from 1.
    void add(const QByteArray& folder, const QByteArray& bytes);
    QList<Message> folder(const QByteArray& name) const;

    // `when` is a command ("SEARCH") or a command with its first argument ("SELECT Sent");
    // `answer` is "NO", "BAD" or "DROP".
    void script(const QByteArray& when, const QByteArray& answer);

    // The command lines received ("SEARCH SUBJECT <a \"b>"), strings decoded and shown in <>,
    // a literal marked {literal}.
    QStringList transcript() const;
    void clear_transcript();

private:
    void serve();
    void session(int fd);

    QByteArray m_user, m_password;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mx;
    QMap<QByteArray, QList<Message>> m_folders;
    QMap<QByteArray, QByteArray> m_script;
    QStringList m_transcript;
    std::thread m_thread;
};

} // namespace vxtest
