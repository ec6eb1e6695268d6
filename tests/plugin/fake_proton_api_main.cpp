// fake-proton-api: the tests' stand-in for the Proton Mail web service, on its own for trying the
// client by hand. Prints the address, the user name and password, and writes the modulus key to
// the file named by the first argument (default ./fake-proton-modulus.asc); runs until stopped.
#include "FakeProtonApi.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    plugintest::FakeProtonApi api;
    const QString keyPath =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("fake-proton-modulus.asc");
    QFile f(keyPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(api.modulus_key()) < 0)
        return 1;
    f.close();
    api.add_message("RFQ 1234", "Ann Buyer", "ann@cust.example", "<p>Please quote</p>", 1741035900);
    std::printf("%s\nuser %s\npassword %s\nmodulus key %s\n", api.url().toUtf8().constData(),
                api.username().toUtf8().constData(), api.password().toUtf8().constData(),
                keyPath.toUtf8().constData());
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { _exit(0); });
    std::signal(SIGTERM, [](int) { _exit(0); });
    for (;;)
        ::pause();
}
