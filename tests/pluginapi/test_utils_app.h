#pragma once
// One QApplication for the whole test program (offscreen platform), made on
// first use.
#include <QApplication>

#include "tests/support/RuntimeFolder.h"

namespace utilstest {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "test_utils";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Headless, whatever the caller's environment says.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        testsupport::privateRuntimeFolderWhenUnset();
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("KxOrg"));
        QCoreApplication::setApplicationName(QStringLiteral("KxApp"));
        return a;
    }();
    return *instance;
}

}  // namespace utilstest
