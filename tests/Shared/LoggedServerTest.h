#pragma once
// A test with the daemon's log in a folder of its own and a message server
// on "labelersocket" in a private runtime folder; the server goes before the
// log.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>

#include "Shared/OVDMessageServer.h"
#include "daemon/Logger.h"
#include "tests/Shared/messaging_test_support.h"
#include "tests/support/TempDir.h"

namespace msgtest {

class LoggedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        logger = std::make_unique<OVD::Logger>(QString::fromStdString(logPath), true);
    }
    void TearDown() override {
        server.reset();
        logger.reset();
    }
    void startServer() {
        server = std::make_unique<OVDMessageServer>(QStringLiteral("labelersocket"));
        ASSERT_TRUE(server->isListening()) << server->errorString().toStdString();
    }
    QString logText() const { return QString::fromStdString(testsupport::readFile(logPath)); }

    RuntimeFolder runtime;
    testsupport::TempDir logDir;
    const std::string logPath = logDir.file("tagwright.log");
    std::unique_ptr<OVD::Logger> logger;
    std::unique_ptr<OVDMessageServer> server;
};

}  // namespace msgtest
