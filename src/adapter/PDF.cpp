/*
 * Runs LibreOffice as a child process to turn a workbook into a PDF and reports failures as
 * PdfError. convert_excel_to_pdf settles the paths, takes the in-process mutex and then the lock
 * file, removes the older PDF, starts the child and checks the result. pdf_path_for supplies both
 * the output folder in the arguments and the file looked for afterwards, so the two agree.
 * SessionProcess gives the child its own process group, which the timeout branch relies on to end
 * it together with its helpers.
 */
#include "adapter/PDF.h"

#include "config/Config.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace adapter {

namespace {

vx::log::Logger& pdf_log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("issue"));
    return l;
}

// The argument list as the messages show it: ['libreoffice', '--headless', ...].
QString shown(const QStringList& args) {
    QStringList quoted;
    // Each argument is copied because replace() edits in place. Backslashes are doubled before
    // quotes are escaped; the other way round, the backslash added for a quote would be doubled
    // too.
    for (QString a : args)
        quoted << QLatin1Char('\'') +
                      a.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                          .replace(QLatin1Char('\''), QStringLiteral("\\'")) +
                      QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Threads of this process; the lock file keeps other processes out.
std::mutex& conversion_mutex() {
    static std::mutex m;
    return m;
}

} // namespace

// Runs in the child between fork and exec, so only async-signal-safe calls belong here. After
// setsid() the group number equals the child's pid.
void SessionProcess::setupChildProcess() {
    ::setsid();
}

QString libreoffice_profile_dir() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/vandrelix/libreoffice");
}

// Cuts at the last dot of the file name alone: /v1.2/a.b.xlsx gives /v1.2/a.b.pdf. A dot in first
// place does not count, so a file named .xlsx becomes .xlsx.pdf.
QString pdf_path_for(const QString& workbook_path) {
    const QFileInfo fi(workbook_path);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return QDir::cleanPath(fi.absolutePath() + QLatin1Char('/') + stem + QStringLiteral(".pdf"));
}

QStringList pdf_command_arguments(const QString& workbook_path) {
    return {QStringLiteral("-env:UserInstallation=") +
                QUrl::fromLocalFile(libreoffice_profile_dir()).toString(),
            QStringLiteral("--headless"),
            QStringLiteral("--convert-to"),
            QStringLiteral("pdf"),
            QStringLiteral("--outdir"),
            QFileInfo(pdf_path_for(workbook_path)).absolutePath(),
            workbook_path};
}

QString convert_excel_to_pdf(const QString& rel_dir, int /*last_row*/, const QString& /*last_col*/,
                             std::chrono::milliseconds time_limit) {
    LOG_INFO(pdf_log(), QStringLiteral("Converting excel to PDF"));
    const QString workbook = QDir::cleanPath(
        QDir::isAbsolutePath(rel_dir) ? rel_dir : config::install_dir() + QLatin1Char('/') + rel_dir);
    const QString pdf = pdf_path_for(workbook);
    // Without this test a workbook that already ends in .pdf would be deleted below as its own
    // older PDF. Both paths went through cleanPath, so doubled slashes do not mislead the
    // comparison.
    if (pdf == workbook)
        throw PdfError(
            QStringLiteral("The workbook %1 already has the name of its PDF").arg(workbook).toStdString());
    const QString program = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (program.isEmpty())
        throw PdfError(
            "[Errno 2] No such file or directory: 'libreoffice' (LibreOffice is not installed or not "
            "on the search path)");
    const QStringList args = pdf_command_arguments(workbook);
    const QStringList all = QStringList{QStringLiteral("libreoffice")} + args;
    LOG_INFO(pdf_log(), QStringLiteral("Running command:"));
    LOG_INFO(pdf_log(), shown(all));

    // Threads queue here first, without a time limit, so at most one thread of the process waits
    // for the lock file. Both locks are released on return and on throw.
    std::lock_guard<std::mutex> inProcess(conversion_mutex());
    const QString profile = libreoffice_profile_dir();
    if (!QDir().mkpath(QFileInfo(profile).absolutePath()))
        throw PdfError(QStringLiteral("Cannot create the folder of the LibreOffice profile %1")
                           .arg(profile)
                           .toStdString());
    // The wait below is twice the limit, 50 seconds for the default 25, as the start and the run
    // of a conversion may each take the full limit.
    QLockFile lock(profile + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // a lock left by a killed run is taken over once its process is gone
    // Another program instance may be converting: wait for it as long as one conversion may take.
    if (!lock.tryLock(static_cast<int>(time_limit.count()) * 2))
        throw PdfError("Another PDF conversion is still running; try again later");

    // With the old file gone, a PDF found at the end was written after this point and cannot be a
    // leftover.
    if (QFileInfo::exists(pdf) && !QFile::remove(pdf))
        throw PdfError(QStringLiteral("The older PDF %1 cannot be removed").arg(pdf).toStdString());

    SessionProcess proc;
    proc.setProgram(program);
    proc.setArguments(args);
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start();
    if (!proc.waitForStarted(static_cast<int>(time_limit.count())))
        throw PdfError(
            QStringLiteral("LibreOffice could not be started: %1").arg(proc.errorString()).toStdString());
    // A conversion that fails leaves no PDF behind that could pass for a whole one.
    auto fail = [&](const QString& why) -> PdfError {
        QFile::remove(pdf);
        return PdfError(why.toStdString());
    };
    if (!proc.waitForFinished(static_cast<int>(time_limit.count()))) {
        // The negative pid signals the whole group made by setsid(). The test for a positive pid
        // matters, because kill() with 0 would hit this program's own group.
        if (const qint64 pid = proc.processId(); pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        proc.kill();
        // Waits until the child is gone, so that it cannot write to the PDF after fail() has
        // removed it.
        proc.waitForFinished(-1);
        const double seconds = std::chrono::duration<double>(time_limit).count();
        throw fail(QStringLiteral("Command '%1' timed out after %2 seconds")
                       .arg(shown(all), QString::number(seconds, 'g', 6)));
    }
    // waitForFinished() is also true after a crash, and the exit code has a meaning only for a
    // normal exit, so the status is tested first.
    if (proc.exitStatus() != QProcess::NormalExit)
        throw fail(QStringLiteral("Command '%1' died before it converted anything").arg(shown(all)));
    if (proc.exitCode() != 0)
        throw fail(QStringLiteral("Command '%1' returned non-zero exit status %2.")
                       .arg(shown(all))
                       .arg(proc.exitCode()));
    const QFileInfo out(pdf);
    if (!out.exists())
        throw fail(QStringLiteral("LibreOffice wrote no PDF: %1 is missing").arg(pdf));
    if (out.size() == 0)
        throw fail(QStringLiteral("LibreOffice wrote an empty PDF: %1").arg(pdf));
    return pdf;
}

} // namespace adapter
