#include "FakeBackend.h"

void FakeBackend::clear() {
    m_calls.clear();
    emit callsChanged();
}

void FakeBackend::record(const QString& name) {
    m_calls << name;
    emit callsChanged();
}

void FakeBackend::fastExit() {
    record(QStringLiteral("fastExit"));
}

QString FakeBackend::checkUpdates() {
    record(QStringLiteral("checkUpdates"));
    return m_latest;
}

void FakeBackend::updateApp() {
    record(QStringLiteral("updateApp"));
}
