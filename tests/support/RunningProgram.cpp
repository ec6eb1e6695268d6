/*
 * Starts a program at construction, collects its output when asked, and reads process states from
 * /proc. out() and err() move what QProcess has buffered into strings that keep growing, and
 * wait() calls both once the program has ended, so its last lines are kept as well. The destructor
 * kills a program that still runs and waits up to 5 s for its end.
 */
#include "support/RunningProgram.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <map>

namespace vxtest {

RunningProgram::RunningProgram(const QString& program, const QStringList& args, const QString& workDir,
                               const QStringList& extraEnv)
    : m_p(std::make_unique<QProcess>()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : extraEnv) {
        // Split at the first '=', so "A=b=c" sets A to "b=c". A name that is already in the
        // inherited environment gets the new value.
        const int eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    m_p->setProcessEnvironment(env);
    m_p->setWorkingDirectory(workDir);
    m_p->start(program, args);
    m_p->waitForStarted(10000);
}

RunningProgram::~RunningProgram() {
    if (m_p->state() != QProcess::NotRunning) {
        m_p->kill();
        m_p->waitForFinished(5000);
    }
}

qint64 RunningProgram::pid() const {
    return m_p->processId();
}

bool RunningProgram::running() const {
    return m_p->state() == QProcess::Running;
}

void RunningProgram::signal(int sig) const {
    // processId() is 0 once the program has ended, and kill(0, sig) would signal the caller's own
    // process group.
    if (running())
        ::kill(pid_t(m_p->processId()), sig);
}

int RunningProgram::wait(int timeoutMs) {
    // After -1 the program is still running, and wait() can be called again.
    if (m_p->state() != QProcess::NotRunning && !m_p->waitForFinished(timeoutMs))
        return -1;
    out();
    err();
    m_status = m_p->exitStatus() == QProcess::CrashExit ? 128 + 9 : m_p->exitCode();
    return m_status;
}

// What the pipe holds now is read in too, also on a thread that runs no events (a test that only
// sleeps while it waits): a report then shows everything the program has written.
void RunningProgram::drain(QProcess::ProcessChannel channel) {
    // waitForReadyRead() watches the current read channel, so the channel is chosen first.
    m_p->setReadChannel(channel);
    while (m_p->state() == QProcess::Running && m_p->waitForReadyRead(0)) {
    }
}

QString RunningProgram::out() {
    drain(QProcess::StandardOutput);
    m_out += QString::fromUtf8(m_p->readAllStandardOutput());
    return m_out;
}

QString RunningProgram::err() {
    drain(QProcess::StandardError);
    m_err += QString::fromUtf8(m_p->readAllStandardError());
    return m_err;
}

std::vector<qint64> RunningProgram::descendants(qint64 root) {
    std::multimap<qint64, qint64> children; // parent -> child
    for (const QString& d : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 p = d.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(p));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        // The name in parentheses may itself hold spaces and ')'. In "42 (a) b) S 7 ..." the last
        // ')' ends it, and the fields start two characters on: [0] is the state "S", [1] the
        // parent 7.
        const int close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toLongLong(), p);
    }
    // Walks down from root with a stack; root itself is not in the result.
    std::vector<qint64> out, todo{root};
    while (!todo.empty()) {
        const qint64 p = todo.back();
        todo.pop_back();
        auto [a, b] = children.equal_range(p);
        for (auto it = a; it != b; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

bool RunningProgram::alive(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.readAll();
    const int close = s.lastIndexOf(')');
    // A zombie (state Z) has ended and merely waits to be reaped, so it counts as not alive.
    return close > 0 && s.mid(close + 2, 1) != "Z";
}

void RunningProgram::copy_build(const QString& dest) {
    copy_build_products(dest);
}

} // namespace vxtest
