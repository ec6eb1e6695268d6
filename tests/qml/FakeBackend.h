#pragma once
// A back end for the QML tests: records which of its members the bundle called, and answers
// checkUpdates with the version the test sets.
#include <QObject>
#include <QStringList>

class FakeBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(QString latest MEMBER m_latest)

public:
    QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clear();
    Q_INVOKABLE int count(const QString& name) const { return m_calls.count(name); }

    Q_INVOKABLE void fastExit();
    Q_INVOKABLE QString checkUpdates();
    Q_INVOKABLE void updateApp();

signals:
    void callsChanged();

private:
    void record(const QString& name);
    QStringList m_calls;
    QString m_latest = QStringLiteral("-1");
};
