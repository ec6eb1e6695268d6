#pragma once
// The intake tests' fixture pages (tests/fixtures/intake/) as text, and the folder a test's
// desktop works in.
#include "gui/DialogScript.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace intaketest {

inline QString page(const QString& name) {
    QFile f(vxtest::fixture(QStringLiteral("intake/") + name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// HOME and the working folder in a temporary folder of their own (with its Downloads), and a
// dialog script that records the boxes; both as they were again at the end.
class HomeFolder {
public:
    HomeFolder() {
        qputenv("HOME", m_dir.path().toUtf8());
        QDir::setCurrent(m_dir.path());
        QDir(m_dir.path()).mkpath(QStringLiteral("Downloads"));
        gui::DialogScript::install({});
    }
    ~HomeFolder() {
        gui::DialogScript::uninstall();
        qputenv("HOME", m_oldHome);
        QDir::setCurrent(m_oldDir);
    }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome = qgetenv("HOME");
    QString m_oldDir = QDir::currentPath();
};

} // namespace intaketest
