#pragma once
// The programs of the end-to-end day: the real desktop and the real bot engine, each started from
// a fresh copy of the build with a configuration of its own, on one database of the test cluster
// and the fixture supplier sites; the desktop driven through its own test control socket.
#include "support/FixtureSite.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QLocalSocket>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

namespace e2e {

using Json = nlohmann::json;

// The desktop's test control socket: one JSON request per line, one reply per line.
class Control {
public:
    explicit Control(const QString& socketPath) : m_path(socketPath) {}
    bool connect(int timeoutMs);
    // The reply; {"ok":false,"error":...} when the socket fails.
    Json ask(const Json& request, int timeoutMs = 20000);
    int count(const std::string& name);
    bool wait_for(const std::string& name, int timeoutMs = 15000);
    Json get(const std::string& name, const std::string& prop, int index = 0);
    // A property of a context object of the desktop's QML engine ("backend").
    Json context(const std::string& object, const std::string& prop);
    Json click(const std::string& name, int index = 0);
    Json invoke(const std::string& name, const std::string& method, const Json& args = Json::array(),
                int index = 0);
    Json keys(const std::string& name, const std::string& text, int index = 0);
    QStringList boxes();
    // Picks the entry `text` of the combo box `name` (inside `in` when given) with the arrow keys,
    // as a user steps through its entries; an empty answer when it is chosen.
    std::string choose(const std::string& name, const std::string& text, const std::string& in = {});

private:
    QString m_path;
    QLocalSocket m_socket;
};

// The day's database: one database of the test cluster for every run of the binary.
std::string sql_value(const QString& db, const std::string& sql);
long sql_count(const QString& db, const std::string& sql);
// A text as an SQL string literal.
std::string sql_literal(const std::string& text);

// The bot engine: `main bot` with partsbase and lasaero enabled at their fixture sites.
class Engine {
public:
    // `display`: the X display of its browsers (empty: this process's).
    Engine(const vxtest::sites::FixtureSite& partsbase, const QString& lasaeroRoot, int port,
           const QString& display = {});
    ~Engine();
    bool serving(int timeoutMs);
    int port() const { return m_port; }
    vxtest::RunningProgram& process() { return *m_proc; }
    QString profiles() const { return m_profiles.path(); }
    QString dir() const { return m_dir.path(); }
    // Ends it with SIGTERM; its exit status.
    int end();

private:
    QTemporaryDir m_dir, m_profiles;
    int m_port;
    std::unique_ptr<vxtest::RunningProgram> m_proc;
};

// The desktop: `main` on the day's database, the intake on its own port, the engine at
// `enginePort`, a marketplace sender, boxes answered from the control socket, mail through a
// recording desktop mail program.
class Desktop {
public:
    Desktop(const QString& db, int enginePort, const QString& home);
    ~Desktop();
    bool shown(int timeoutMs);
    Control& control() { return *m_control; }
    int intake_port() const { return m_intakePort; }
    vxtest::RunningProgram& process() { return *m_proc; }
    QString dir() const { return m_install.dir(); }
    // Ends it as a user's Quit does (SIGTERM ends the desktop like Quit); its exit status.
    int end();

private:
    vxtest::InstalledProgram m_install;
    int m_intakePort;
    std::unique_ptr<vxtest::RunningProgram> m_proc;
    std::unique_ptr<Control> m_control;
};

// Screenshots build/screenshots/e2e/NN-step.png, each checked not blank and not the one before.
class Shots {
public:
    // An empty answer when the picture was saved and checked, else what is wrong.
    std::string take(Control& c, const std::string& step, const std::string& window = {});
    static QString dir();

private:
    int m_number = 0;
    QImage m_last;
};

// The marketplace's RFQ mail as the browser extension reads it from the mail page, from the
// buyer `buyer`@skyline.example.com, with its RFQ number and lines (part number, quantity).
QString marketplace_page(const QString& buyer, const QString& rfqNumber,
                         const QList<QPair<QString, int>>& lines);
// The request the extension sends to the intake server for a mail page; its HTTP status.
int post_rfq_page(int port, const QString& html);

// The lines of a log that are errors (" ERROR " / " CRITICAL " log lines).
QStringList error_lines(const QString& log);

} // namespace e2e
