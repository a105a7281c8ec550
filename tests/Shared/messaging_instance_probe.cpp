// Test helper: one process of the single-instance guard.
//   messaging_instance_probe primary ID      -> "primary" or "running" (exit 3);
//                                               prints "got:<text>" per message, ends on "quit"
//   messaging_instance_probe send ID TEXT MS -> exit 0 delivered, 2 not delivered, 4 nobody runs
#include "Shared/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "primary") == 0) {
        SingleInstance instance(QString::fromUtf8(argv[2]));
        if (instance.isRunning()) {
            std::puts("running");
            return 3;
        }
        QObject::connect(&instance, &SingleInstance::messageReceived, &app, [&](const QString& text) {
            std::printf("got:%s\n", text.toUtf8().constData());
            std::fflush(stdout);
            if (text == QLatin1String("quit")) app.quit();
        });
        std::puts("primary");
        std::fflush(stdout);
        return app.exec();
    }
    if (argc >= 5 && std::strcmp(argv[1], "send") == 0) {
        SingleInstance instance(QString::fromUtf8(argv[2]));
        if (!instance.isRunning()) return 4;
        return instance.sendMessage(QString::fromUtf8(argv[3]), std::atoi(argv[4])) ? 0 : 2;
    }
    std::fprintf(stderr, "usage: %s primary ID | send ID TEXT MS\n", argv[0]);
    return 64;
}
