#pragma once
// The intake tests' fixture pages (tests/fixtures/intake/) as text.
#include "support/TestSupport.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace intaketest {

inline QString page(const QString& name) {
    QFile f(vxtest::fixture(QStringLiteral("intake/") + name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

} // namespace intaketest
