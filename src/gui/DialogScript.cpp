/*
 * Answers modal boxes from a prepared list of lines, so that a run without a user does not block.
 * run_message_box() asks active() for a script: without one the box runs as usual, with one next()
 * logs the box and hands out a line that is matched against the buttons. An installed script hides
 * the one from the environment until uninstall(). g_mx guards the two script pointers, while each
 * script guards its own answers and transcript with m_mx.
 */
#include "gui/DialogScript.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>
#include <memory>

namespace gui {

namespace {

std::mutex g_mx;
std::unique_ptr<DialogScript> g_installed;
// Set before the variable is looked at, so the file is read at most once, even when the variable
// is empty or the file unreadable.
bool g_envRead = false;
std::unique_ptr<DialogScript> g_fromEnv;

QStringList read_lines(const QString& path) {
    QFile f(path);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Dialog script %s cannot be read: %s\n", qPrintable(path),
                     qPrintable(f.errorString()));
        return lines;
    }
    // Trimming also drops the "\r" of Windows line ends. Blank lines are skipped, so they use up
    // no box.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// The lower-case name of a standard button ("ok", "yes", "open"...).
QString button_name(int sb) {
    static const std::pair<int, const char*> names[] = {
        {QMessageBox::Ok, "ok"},           {QMessageBox::Open, "open"},
        {QMessageBox::Save, "save"},       {QMessageBox::Cancel, "cancel"},
        {QMessageBox::Close, "close"},     {QMessageBox::Discard, "discard"},
        {QMessageBox::Apply, "apply"},     {QMessageBox::Reset, "reset"},
        {QMessageBox::Yes, "yes"},         {QMessageBox::YesToAll, "yestoall"},
        {QMessageBox::No, "no"},           {QMessageBox::NoToAll, "notoall"},
        {QMessageBox::Abort, "abort"},     {QMessageBox::Retry, "retry"},
        {QMessageBox::Ignore, "ignore"},   {QMessageBox::Help, "help"},
        {QMessageBox::SaveAll, "saveall"}, {QMessageBox::RestoreDefaults, "restoredefaults"}};
    for (const auto& [value, name] : names)
        if (value == sb)
            return QString::fromLatin1(name);
    return {};
}

QString plain(QString text) {
    return text.remove(QLatin1Char('&')).trimmed().toLower();
}

} // namespace

// The lock covers only the lookup: the pointer to an installed script is valid until the next
// install() or uninstall().
DialogScript* DialogScript::active() {
    std::lock_guard<std::mutex> g(g_mx);
    if (g_installed)
        return g_installed.get();
    if (!g_envRead) {
        g_envRead = true;
        const QString path = QString::fromLocal8Bit(qgetenv("VANDRELIX_DIALOG_SCRIPT"));
        if (!path.isEmpty())
            g_fromEnv.reset(new DialogScript(read_lines(path)));
    }
    return g_fromEnv.get();
}

void DialogScript::install(const QStringList& answers) {
    std::lock_guard<std::mutex> g(g_mx);
    g_installed.reset(new DialogScript(answers));
}

void DialogScript::uninstall() {
    std::lock_guard<std::mutex> g(g_mx);
    g_installed.reset();
}

void DialogScript::append(const QStringList& answers) {
    DialogScript* script = active();
    if (!script)
        return;
    // active() has let go of g_mx by now, so the two locks are never held together.
    std::lock_guard<std::mutex> g(script->m_mx);
    script->m_answers << answers;
}

std::optional<QString> DialogScript::next(const QString& title, const QString& text) {
    std::lock_guard<std::mutex> g(m_mx);
    const QString shown = title + QStringLiteral(" | ") + text;
    m_transcript << shown;
    const QByteArray line = shown.toUtf8() + '\n';
    // Written under the lock, so the lines of several threads come out whole and in transcript
    // order.
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
    if (m_answers.isEmpty())
        return std::nullopt;
    return m_answers.takeFirst();
}

QStringList DialogScript::transcript() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_transcript;
}

int run_message_box(QMessageBox& box) {
    DialogScript* script = DialogScript::active();
    if (!script)
        return box.exec();
    const std::optional<QString> answer = script->next(box.windowTitle(), box.text());
    if (answer) {
        const QString wanted = plain(*answer);
        for (QAbstractButton* b : box.buttons()) {
            const int sb = box.standardButton(b);
            // "Yes to &All" is matched by its text "yes to all" or its name "yestoall". A custom
            // button has standard button 0, so it matches by text alone and gives -1.
            if (plain(b->text()) == wanted || (sb && button_name(sb) == wanted))
                return sb ? sb : -1;
        }
        std::fprintf(stderr, "Dialog script: no button \"%s\" in \"%s\"; closed as with Escape\n",
                     qPrintable(*answer), qPrintable(box.windowTitle()));
    }
    // Closed without a button: what Escape gives (the escape button, else Cancel/No/Ok semantics).
    if (QAbstractButton* esc = box.escapeButton())
        return box.standardButton(esc);
    // The order matters: a box with Yes and No answers No. A lone button, such as Ok, is taken
    // below as the answer.
    for (QMessageBox::StandardButton sb : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close})
        if (box.button(sb))
            return sb;
    return box.buttons().size() == 1 ? box.standardButton(box.buttons().front()) : int(QMessageBox::NoButton);
}

DialogAnswer parse_dialog_answer(const QString& line) {
    DialogAnswer a;
    // "host=db%201 port=5 OK" gives the fields host "db 1" and port "5" and the button "OK". Only
    // the first "=" splits, repeated fields are all kept in order, and the last token without a
    // name before "=" becomes the button.
    for (const QString& token : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = token.indexOf(QLatin1Char('='));
        if (eq > 0)
            a.fields.append({token.left(eq), QUrl::fromPercentEncoding(token.mid(eq + 1).toUtf8())});
        else
            a.button = token;
    }
    return a;
}

} // namespace gui
