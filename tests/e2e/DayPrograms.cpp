/*
 * Starts the desktop and the bot engine from temporary copies of the build and drives the desktop
 * with JSON lines over a local socket. The constructors write the configuration and then spawn the
 * process, so a caller has to wait for serving() or shown() before using it; shown() also connects
 * the control socket. Control's requests all go through ask(), which reports a failed socket as a
 * reply with "ok" false, so its callers see null, zero or an empty list instead of an exception.
 * The SQL helpers read the database directly, and Shots has the desktop save a picture, then
 * checks it from this process.
 */
#include "e2e/DayPrograms.h"

#include "config/Config.h"
#include "support/BrowserFixture.h"
#include "support/RawHttp.h"
#include "support/SiteEngineConfig.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <pqxx/pqxx>

namespace e2e {

namespace {

// Replaces any earlier content and leaves the file readable and writable by its owner alone.
void write_private(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// One "key: value" line of a YAML group of the copied default settings replaced.
void set_default(const QString& file, const QString& key, const QString& value) {
    QFile f(file);
    // A file that cannot be read is left alone; none is created in its place.
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // With (?m) the anchors match at every line, and the two leading spaces limit the match to
    // keys one level down. For enable_search and true, "  enable_search: false" becomes "
    // enable_search: true". The key is replaced in every group that has it at that depth, and an
    // absent key leaves the text as it was.
    text.replace(QRegularExpression(QStringLiteral("(?m)^(  %1:).*$").arg(QRegularExpression::escape(key))),
                 QStringLiteral("\\1 %1").arg(value));
    write_private(file, text.toUtf8());
}

} // namespace

// Tries again until the time is up, because the desktop may not have opened its socket yet.
bool Control::connect(int timeoutMs) {
    return vxtest::wait_until(
        [&] {
            if (m_socket.state() == QLocalSocket::ConnectedState)
                return true;
            // Drops a half-open attempt first: QLocalSocket refuses connectToServer while it is
            // still connecting.
            m_socket.abort();
            m_socket.connectToServer(m_path);
            return m_socket.waitForConnected(200);
        },
        timeoutMs, vxtest::Poll::Events, 50);
}

Json Control::ask(const Json& request, int timeoutMs) {
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return {{"ok", false}, {"error", "the control socket is not connected"}};
    // dump() without an indent writes one line and escapes line breaks inside strings, so the
    // newline added here is the only one and ends the request.
    m_socket.write(QByteArray::fromStdString(request.dump()) + '\n');
    m_socket.flush();
    QDeadlineTimer deadline(timeoutMs);
    // True once a whole line has arrived, so a reply that comes in pieces is not parsed too early.
    while (!m_socket.canReadLine()) {
        if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
            return {{"ok", false}, {"error", "no answer to " + request.dump()}};
        // The test's events go on meanwhile: the programs' output pipes are read, so a desktop
        // writing much log never blocks on a full pipe while it is to answer.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Sleeps until data comes or 20 ms pass, which keeps the loop from spinning and still lets
        // it look at the deadline often.
        m_socket.waitForReadyRead(20);
    }
    const QByteArray line = m_socket.readLine();
    try {
        return Json::parse(line.toStdString());
    } catch (const std::exception& e) {
        return {{"ok", false}, {"error", std::string("unreadable answer: ") + e.what()}};
    }
}

// Looks up the entry's position by its text, then presses Up or Down until the current index
// matches. From entry 1 to entry 3 it presses Down twice, and the third round sees the match and
// returns an empty text.
std::string Control::choose(const std::string& name, const std::string& text, const std::string& in) {
    Json at = {{"name", name}};
    if (!in.empty())
        at["in"] = in;
    // Gives null when the property cannot be read; the checks for a number below rely on that.
    const auto read = [&](const std::string& prop) {
        Json r = at;
        r["op"] = "get";
        r["prop"] = prop;
        return ask(r).value("value", Json());
    };
    // Focused first, as a user's click does: a list that lacks a new record reads it again then.
    Json focus = at;
    focus["op"] = "keys";
    focus["text"] = "";
    ask(focus);
    const int entries = read("count").is_number() ? read("count").get<int>() : 0;
    int wanted = -1;
    std::string offered;
    // Stops at the first match, so of two entries with the same text the upper one is chosen. The
    // texts read on the way are kept for the error message.
    for (int i = 0; i < entries && wanted < 0; ++i) {
        Json r = at;
        r["op"] = "invoke";
        r["method"] = "textAt";
        r["args"] = Json::array({i});
        const Json entry = ask(r).value("value", Json());
        if (entry == text)
            wanted = i;
        offered += entry.dump() + " ";
    }
    if (wanted < 0)
        return name + " offers no " + text + ": " + offered;
    // Room for the longest way plus the reading that confirms it. With three entries and none
    // selected (-1), the last one takes three presses and is seen at step 3 of 0 to 4. The limit
    // ends the loop when the keys have no effect.
    for (int step = 0; step <= entries + 1; ++step) {
        const Json current = read("currentIndex");
        if (!current.is_number())
            return name + " has no current entry: " + current.dump();
        if (current.get<int>() == wanted)
            return {};
        Json r = at;
        r["op"] = "key";
        // The direction comes from the index just read, so a press that was lost or moved too far
        // is made up for in the next round.
        r["key"] = current.get<int>() < wanted ? "Down" : "Up";
        ask(r);
    }
    return name + " stays at entry " + read("currentIndex").dump() + ", not " + std::to_string(wanted);
}

// Zero also when the request failed, so waiting for a control simply goes on while the desktop
// does not answer.
int Control::count(const std::string& name) {
    const Json r = ask({{"op", "find"}, {"name", name}});
    return r.value("count", 0);
}

bool Control::wait_for(const std::string& name, int timeoutMs) {
    return vxtest::wait_until([&] { return count(name) > 0; }, timeoutMs, vxtest::Poll::Events, 50);
}

// A failed request or unknown property gives null, which equals no expected number, text or flag,
// so callers can poll with a plain comparison.
Json Control::get(const std::string& name, const std::string& prop, int index) {
    return ask({{"op", "get"}, {"name", name}, {"index", index}, {"prop", prop}}).value("value", Json());
}

Json Control::context(const std::string& object, const std::string& prop) {
    return ask({{"op", "get"}, {"context", object}, {"prop", prop}}).value("value", Json());
}

Json Control::click(const std::string& name, int index) {
    return ask({{"op", "click"}, {"name", name}, {"index", index}});
}

Json Control::invoke(const std::string& name, const std::string& method, const Json& args, int index) {
    return ask({{"op", "invoke"}, {"name", name}, {"index", index}, {"method", method}, {"args", args}});
}

Json Control::keys(const std::string& name, const std::string& text, int index) {
    return ask({{"op", "keys"}, {"name", name}, {"index", index}, {"text", text}});
}

QStringList Control::boxes() {
    QStringList out;
    for (const auto& b : ask({{"op", "boxes"}}).value("boxes", Json::array()))
        out << QString::fromStdString(b.get<std::string>());
    return out;
}

// Opens a connection per call, so it sees whatever the programs have committed by then. The
// transaction is never committed, which makes this a helper for reading: a change made through it
// would be rolled back. No row and a null value both give an empty text.
std::string sql_value(const QString& db, const std::string& sql) {
    pqxx::connection c(vxtest::pg_conninfo(db));
    pqxx::work w(c);
    const pqxx::result r = w.exec(sql);
    return r.empty() || r[0][0].is_null() ? std::string() : r[0][0].as<std::string>();
}

long sql_count(const QString& db, const std::string& sql) {
    // Wrapped as a subquery, so a caller can pass any SELECT; it must not end in a semicolon.
    const std::string v = sql_value(db, "SELECT count(*) FROM (" + sql + ") AS rows");
    return v.empty() ? -1 : std::stol(v);
}

// Doubles single quotes, so O'Neil becomes 'O''Neil'. Backslashes pass unchanged, as PostgreSQL's
// standard string literals take them literally.
std::string sql_literal(const std::string& text) {
    std::string out = "'";
    for (const char ch : text)
        out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

Engine::Engine(const vxtest::sites::FixtureSite& partsbase, const QString& lasaeroRoot, int port,
               const QString& display)
    : m_port(port) {
    vxtest::RunningProgram::copy_build(m_dir.path());
    vxtest::make_chromium_links(m_dir.path());
    const Json cfg = vxtest::two_host_engine_config(partsbase, port, lasaeroRoot);
    write_private(m_dir.filePath("bot_config.json"), QByteArray::fromStdString(cfg.dump(4)));
    write_private(m_dir.filePath("bot_log.json"), R"({"bots": {}})");
    // The browser profiles get a directory of their own, whose path also serves to find leftover
    // browser processes by their arguments.
    QStringList env{"QT_QPA_PLATFORM=offscreen", "MORVANE_BROWSER_PROF=" + m_profiles.path() + "/"};
    if (!display.isEmpty())
        env << "DISPLAY=" + display;
    // Started last, once the build copy and both JSON files are in place. It is the last member
    // too, so it is destroyed before the temporary directories.
    m_proc = std::make_unique<vxtest::RunningProgram>(m_dir.filePath("main"), QStringList{"bot"},
                                                      m_dir.path(), env);
}

// Ends a program that a failed test left running, and waits for it before its directories are
// removed.
Engine::~Engine() {
    if (m_proc && m_proc->running())
        end();
}

bool Engine::serving(int timeoutMs) {
    return vxtest::wait_until(
               [&] {
                   try {
                       return vxtest::RawHttp::once(m_port, "GET", "/health").status == 200;
                   } catch (const std::exception&) {
                       // No answer yet is normal while the engine starts. If the process has died,
                       // true ends the wait at once, and the check of running() below turns the
                       // result into false.
                       return !m_proc->running();
                   }
               },
               timeoutMs, vxtest::Poll::Events, 100) &&
           m_proc->running();
}

int Engine::end() {
    // SIGTERM asks for an orderly end, and the engine gets up to 60 seconds for it.
    m_proc->signal(SIGTERM);
    return m_proc->wait(60000);
}

// The intake port is picked before the process starts because it is handed over in the
// environment, and posts to the intake need the same number.
Desktop::Desktop(const QString& db, int enginePort, const QString& home) : m_intakePort(vxtest::free_port()) {
    QDir().mkpath(m_install.path("config"));
    const vxtest::PgServer pg = vxtest::pg_server();
    config::write_yaml(m_install.path("config/db_config.yaml"),
                       QVariantMap{{"server", pg.host},
                                   {"port", pg.port},
                                   {"name", db},
                                   {"username", pg.user},
                                   {"password", pg.password}},
                       true);
    // The settings a new database starts from: the engine's address, searches on, the
    // marketplace's sender address.
    const QString defaults = m_install.path("initial_config.yaml");
    // Edits the copy inside this installation, so the defaults of the build stay untouched.
    set_default(defaults, "con_search_uri", QStringLiteral("http://127.0.0.1:%1/").arg(enginePort));
    set_default(defaults, "enable_search", "true");
    set_default(defaults, "marketplace_rfq_sender", "rfq@marketplace.example.com");
    write_private(m_install.path("dialog_script.txt"), {});
    // Inside the installation directory, so two desktops never share a socket.
    const QString socket = m_install.path("control.sock");
    m_proc = std::make_unique<vxtest::RunningProgram>(
        m_install.path("main"), QStringList{}, m_install.dir(),
        QStringList{"VANDRELIX_DIALOG_SCRIPT=" + m_install.path("dialog_script.txt"),
                    "VANDRELIX_PLUGIN_SERVER_PORT=" + QString::number(m_intakePort),
                    "VANDRELIX_TEST_CONTROL=" + socket, "HOME=" + home, "QT_QUICK_BACKEND=software"});
    // Stores the path and nothing more; the connection is made in shown(), when the desktop is up.
    m_control = std::make_unique<Control>(socket);
}

Desktop::~Desktop() {
    if (m_proc && m_proc->running())
        end();
}

// Waits in three stages: the start-up line in the output, the control socket, then the home
// layout. Each stage gets the full limit, so 60000 can add up to three minutes. As in serving(), a
// dead process cuts the first stage short and gives false.
bool Desktop::shown(int timeoutMs) {
    const bool up = vxtest::wait_until(
        [&] {
            return !m_proc->running() || (m_proc->out() + m_proc->err()).contains("Endless wait for GUI");
        },
        timeoutMs, vxtest::Poll::Events, 50);
    return up && m_proc->running() && m_control->connect(timeoutMs) &&
           m_control->wait_for("homeLayout", timeoutMs);
}

int Desktop::end() {
    m_proc->signal(SIGTERM);
    return m_proc->wait(30000);
}

QString Shots::dir() {
    QString base = QString::fromLocal8Bit(qgetenv("VX_SCREENSHOT_DIR"));
    if (base.isEmpty())
        base = vxtest::bin_dir() + QStringLiteral("/../screenshots");
    return base + QStringLiteral("/e2e");
}

std::string Shots::take(Control& c, const std::string& step, const std::string& window) {
    QDir().mkpath(dir());
    // Happens before this object's first picture and removes PNG files alone, so logs kept in the
    // same directory stay.
    if (m_number == 0) // the pictures of an earlier run go
        for (const QString& old : QDir(dir()).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::remove(dir() + QLatin1Char('/') + old);
    // The number is padded to two digits, so files sort in the order of the steps: the first
    // picture, "home", becomes 01-home.png. It is used up even when the picture then fails.
    const QString path = dir() + QStringLiteral("/%1-%2.png")
                                     .arg(++m_number, 2, 10, QLatin1Char('0'))
                                     .arg(QString::fromStdString(step));
    // The desktop process writes the file itself, which is why it is read back from disk below.
    const Json r = c.ask({{"op", "grab"}, {"window", window}, {"path", path.toStdString()}});
    if (!r.value("ok", false))
        return "screenshot " + path.toStdString() + ": " + r.dump();
    QImage image(path);
    if (image.isNull())
        return path.toStdString() + " cannot be read back";
    // Samples every seventh pixel in both directions and stops at eight different colours. A
    // window that did not paint shows fewer, while a drawn one with text reaches eight quickly.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 8; y += 7)
        for (int x = 0; x < image.width() && colours.size() < 8; x += 7)
            colours.insert(image.pixel(x, y));
    if (colours.size() < 8)
        return path.toStdString() + " looks blank";
    // Pixel for pixel the same as the last accepted picture means that the step changed nothing
    // visible. The first picture has nothing to be compared with.
    if (!m_last.isNull() && image == m_last)
        return path.toStdString() + " equals the screenshot before it";
    // Kept after the checks have passed, so a rejected picture never becomes the one to compare
    // with.
    m_last = image;
    return {};
}

// Fills the stored mail page by replacing exact pieces of its text, so the fixture has to keep its
// sample row, the sender "dana@" and the number 987 as they are searched for here.
QString marketplace_page(const QString& buyer, const QString& rfqNumber,
                         const QList<QPair<QString, int>>& lines) {
    QFile f(vxtest::fixture(QStringLiteral("intake/marketplace_rfq.html")));
    f.open(QIODevice::ReadOnly);
    QString html = QString::fromUtf8(f.readAll());
    QString rows;
    for (const auto& [pn, qty] : lines)
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(pn).arg(qty);
    // One sample row makes way for all the lines, each as a row with part number and quantity.
    html.replace(QStringLiteral("<tr><td>KL-6006</td><td>4</td></tr>"), rows);
    html.replace(QStringLiteral("dana@"), buyer + QStringLiteral("@"));
    html.replace(QStringLiteral("RFQ #: 987"), QStringLiteral("RFQ #: ") + rfqNumber);
    return html;
}

int post_rfq_page(int port, const QString& html) {
    // The page is encoded twice: html_body is a text that itself holds a JSON array with the page
    // as its one element.
    const Json body = {{"html_body", Json::array({html.toStdString()}).dump()},
                       {"download_file", ""},
                       {"host", "google"},
                       {"trans", "rfq"}};
    return vxtest::RawHttp::json(port, "POST", "/", body.dump()).status;
}

// The spaces around the level keep out words that merely contain it, such as "ERRORS".
QStringList error_lines(const QString& log) {
    QStringList out;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String(" ERROR ")) || line.contains(QLatin1String(" CRITICAL ")))
            out << line;
    return out;
}

} // namespace e2e
