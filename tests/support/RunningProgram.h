#pragma once
// A program of the build started in the background (an InstalledProgram's copy, or any path),
// signalled and waited for, with what it printed; and the processes it started, from /proc, to
// show that none is left behind.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace vxtest {

class RunningProgram {
public:
    // Starts program with args in workDir (environment: this process's plus extra).
    RunningProgram(const QString& program, const QStringList& args, const QString& workDir,
                   const QStringList& extraEnv = {});
    ~RunningProgram(); // kills it when it still runs

    qint64 pid() const;
    bool running() const;
    void signal(int sig) const;
    // The exit status (128 + signal when a signal ended it), or -1 after timeoutMs.
    int wait(int timeoutMs = 30000);
    // Standard output and error so far.
    QString out();
    QString err();

    // Every process below pid (children, their children ...), from /proc.
    static std::vector<qint64> descendants(qint64 pid);
    static bool alive(qint64 pid);

    // Copies the build's program folder (bin/, without config/ and the .so files) into dest.
    static void copy_build(const QString& dest);

private:
    void drain(QProcess::ProcessChannel channel);

    std::unique_ptr<QProcess> m_p;
    QString m_out, m_err;
    int m_status = -1;
};

} // namespace vxtest
