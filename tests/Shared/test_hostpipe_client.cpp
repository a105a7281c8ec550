// The daemon's host-pipe writer against a host stand-in on a real local
// socket: every document it writes must read back through the host's reader
// as the message it was meant to be.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <memory>
#include <vector>

#include "Shared/TolvexinMessageClient.h"
#include "pluginapi/NParser.h"
#include "tests/support/TempDir.h"

namespace api = plugin_api_definition;

namespace {

// Builds an application object with the given arguments for one test.
class App {
public:
    // Puts the program name in front before taking any pointer, since argv_ points into the
    // strings and a later insert would move them. argc_ leaves out the closing null: the arguments
    // "-x" and "-pipe" give an argc_ of 3 and four pointers in argv_.
    explicit App(std::vector<std::string> arguments) : strings_(std::move(arguments)) {
        strings_.insert(strings_.begin(), "test_hostpipe_client");
        for (std::string& s : strings_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(strings_.size());
        app_ = std::make_unique<QCoreApplication>(argc_, argv_.data());
    }

private:
    // QCoreApplication keeps a reference to argc_ and uses argv for its whole life, so both live
    // in the object, and app_ stands last to be destroyed before them.
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<QCoreApplication> app_;
};

TEST(HostPipeName, FoundOnceAndKept) {
    // The name is process-wide: these steps run in order.
    const struct {
        std::vector<std::string> arguments;
        const char* expected;
    } steps[] = {
        {{}, ""},
        {{"-x", "-pipe"}, ""},
        {{"-pipe", "host.pipe", "-v"}, "host.pipe"},
        {{"-pipe", "other.pipe"}, "host.pipe"},
        {{}, "host.pipe"},
    };
    // Each application ends with its iteration, as Qt allows one at a time. The empty results of
    // the first two steps, the second having -pipe without a value, are not kept, so the third can
    // still set the name; after that neither another value nor a missing one changes it.
    for (const auto& step : steps) {
        App app(step.arguments);
        EXPECT_EQ(TolvexinMessageClient::pipeName().toStdString(), step.expected);
    }
}

// The host end: accepts the writer's connection and reads what arrives
// through the host's document reader.
class HostPipe : public ::testing::Test {
protected:
    // The application must exist before any socket, and the server must listen before the client
    // connects. No event loop runs here, so the accepted connection is fetched with a blocking
    // wait.
    void SetUp() override {
        app_ = std::make_unique<App>(std::vector<std::string>{});
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        name_ = QString::fromStdString(dir_.file("host.pipe"));
        ASSERT_TRUE(server_->listen(name_));
        client_ = std::make_unique<TolvexinMessageClient>();
        ASSERT_TRUE(client_->connectToServer(name_));
        ASSERT_TRUE(server_->waitForNewConnection(10000));
        host_ = server_->nextPendingConnection();
        // With host_ as the context, the connection ends with the socket. The parser hands back
        // raw pointers, which received_ takes over, while the text pieces and the errors go to
        // lists of their own.
        QObject::connect(host_, &QLocalSocket::readyRead, host_, [this] {
            QStringList pieces;
            bool ok = false;
            for (api::xmlObject* entry : api::NParser::parseSocket(host_, pieces, errors_, &ok))
                received_.emplace_back(entry);
            texts_ << pieces;
        });
    }

    // The client goes while the server and the application still exist; the server then deletes
    // host_, which is its child, and the application goes last because the sockets depend on it.
    void TearDown() override {
        client_.reset();
        received_.clear();
        server_.reset();
        app_.reset();
    }

    void sendFromHost(const QByteArray& bytes) {
        host_->write(bytes);
        host_->flush();
    }

    // The count is the total in received_ since the test began, not the number of new ones.
    // Running out of time is not reported here, so callers check the size or the pointer they get.
    void waitForDocuments(size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (received_.size() < count && !timer.hasExpired(10000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A few more rounds let a surplus document arrive, so that a check for an exact number can
        // fail on it.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Gives null both for an index out of range and for a message of another type, so one check in
    // the test covers both; received_ keeps the ownership.
    template <typename T>
    T* receivedAs(size_t index) {
        if (index >= received_.size()) return nullptr;
        return dynamic_cast<T*>(received_[index].get());
    }

    // Greets the writer as the host does and takes its confirmation.
    void handshake(const QString& pluginId) {
        // The answer must repeat the message id h-1, and the client must take the plug-in id as
        // its connection id. The exchange leaves one response in received_, so later messages sit
        // one index higher. If nothing ever arrived, size() - 1 wraps to a huge index and
        // receivedAs returns null.
        sendFromHost(QStringLiteral("<?xml version=\"1.0\"?><hello plug-in-id=\"%1\" message-id=\"h-1\" "
                                    "version=\"3\"/>")
                         .arg(pluginId)
                         .toUtf8());
        waitForDocuments(received_.size() + 1);
        auto* answer = receivedAs<api::response>(received_.size() - 1);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->messageId, "h-1");
        EXPECT_EQ(answer->result, "200");
        EXPECT_EQ(answer->pluginId, pluginId);
        EXPECT_EQ(client_->connectionId(), pluginId);
    }

    static void expectLabel(const QSharedPointer<api::parameterizableText>& label, const QString& text) {
        ASSERT_FALSE(label.isNull());
        ASSERT_EQ(label->texts.size(), 1);
        EXPECT_EQ(label->texts.first()->lang, "en-us");
        EXPECT_EQ(label->texts.first()->text, text);
        EXPECT_TRUE(label->parameters.isEmpty());
    }

    static bool isGuid(const QString& text) {
        static const QRegularExpression guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
        return guid.match(text).hasMatch();
    }

    std::unique_ptr<App> app_;
    testsupport::TempDir dir_;
    QString name_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<TolvexinMessageClient> client_;
    QLocalSocket* host_ = nullptr;
    std::vector<std::unique_ptr<api::xmlObject>> received_;
    QStringList texts_;
    QStringList errors_;
};

TEST_F(HostPipe, WrittenDocumentsReadBackAsTheirMessages) {
    handshake("host-id-7");

    const QString awkward = "Scan & fix <all> \"tracks\" 'now' – ü\ttab\nline";
    const QString topId = client_->add(awkward, QString());
    const QString childId = client_->add("Child", topId);
    client_->modify(topId, awkward);
    client_->alert("Done: 3 of 5 & more");
    // One response from the handshake plus two adds, a modify and an alert make five, at the
    // indices 0 to 4.
    waitForDocuments(5);
    ASSERT_EQ(received_.size(), 5u) << errors_.join("\n").toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();

    auto* top = receivedAs<api::add>(1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->pluginId, "host-id-7");
    EXPECT_TRUE(isGuid(top->messageId));
    EXPECT_TRUE(top->parentId.isNull());
    ASSERT_FALSE(top->item.isNull());
    EXPECT_TRUE(isGuid(topId));
    EXPECT_EQ(top->item->id, topId);
    EXPECT_EQ(top->item->pluginId, "host-id-7");
    EXPECT_TRUE(top->item->enabled);
    EXPECT_FALSE(top->item->checked);
    EXPECT_FALSE(top->item->checkable);
    EXPECT_TRUE(top->item->children.isEmpty());
    expectLabel(top->item->label, awkward);

    auto* child = receivedAs<api::add>(2);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentId, topId);
    EXPECT_EQ(child->item->id, childId);
    EXPECT_NE(childId, topId);
    EXPECT_NE(child->messageId, top->messageId);
    expectLabel(child->item->label, "Child");

    // A modify carries the new text three times: as the description of the message, as that of its
    // item, and as the item's label.
    auto* changed = receivedAs<api::modify>(3);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->pluginId, "host-id-7");
    EXPECT_EQ(changed->description, awkward);
    EXPECT_EQ(changed->item->id, topId);
    EXPECT_EQ(changed->item->description, awkward);
    EXPECT_TRUE(changed->item->enabled);
    expectLabel(changed->item->label, awkward);

    auto* note = receivedAs<api::alert>(4);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->pluginId, "host-id-7");
    EXPECT_EQ(note->itemId, "Done: 3 of 5 & more");
    expectLabel(note->message, "Done: 3 of 5 & more");

    // Each document is one declaration (no encoding) and its root; add and
    // alert keep the writer's closing line break, modify is trimmed.
    ASSERT_EQ(texts_.size(), 5);
    for (int i = 1; i < 5; ++i) {
        EXPECT_TRUE(texts_[i].startsWith("<?xml version=\"1.0\"?><")) << texts_[i].toStdString();
        EXPECT_FALSE(texts_[i].contains("encoding"));
    }
    EXPECT_TRUE(texts_[1].endsWith(">\n"));
    EXPECT_TRUE(texts_[3].endsWith("</modify>"));
    EXPECT_TRUE(texts_[4].endsWith(">\n"));
}

TEST_F(HostPipe, WritingBeforeTheHelloCarriesAnEmptyPluginId) {
    // Nothing holds the alert back until the hello: it goes out at once, with a plug-in id that
    // reads back as empty but not null.
    client_->alert("early");
    waitForDocuments(1);
    auto* early = receivedAs<api::alert>(0);
    ASSERT_NE(early, nullptr) << errors_.join("\n").toStdString();
    EXPECT_TRUE(early->pluginId.isEmpty());
    EXPECT_FALSE(early->pluginId.isNull());
    expectLabel(early->message, "early");

    handshake("late-id");
    client_->alert("after");
    waitForDocuments(3);
    auto* after = receivedAs<api::alert>(2);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->pluginId, "late-id");
}

TEST_F(HostPipe, TextsXmlCannotCarryStayReadable) {
    handshake("p");
    // Characters XML 1.0 cannot carry become U+FFFD; the rest of the text
    // and the document survive.
    const struct {
        // 0xD800 is half of a surrogate pair with no partner, whereas the emoji is a complete pair
        // and must pass unchanged. An XML reader turns a raw carriage return into a line feed, so
        // it survives only when written as a character reference.
        QString written;
        QString read;
    } cases[] = {
        {QString("a") + QChar(0x01) + "b", QString("a") + QChar(0xFFFD) + "b"},
        {QString("x") + QChar(0xFFFE), QString("x") + QChar(0xFFFD)},
        {QString("lone") + QChar(0xD800) + "s", QString("lone") + QChar(0xFFFD) + "s"},
        {QString::fromUtf8("emoji 🎵 ok"), QString::fromUtf8("emoji 🎵 ok")},
        // Line ends of every kind arrive as written, in texts and attributes.
        {"one\r\ntwo\rthree\n", "one\r\ntwo\rthree\n"},
        {"end\r", "end\r"},
    };
    // Starts at 1 after the handshake. Waiting for each document before writing the next ties case
    // n, counted from 0, to index n + 1.
    size_t expected = received_.size();
    for (const auto& c : cases) {
        client_->modify("item", c.written);
        waitForDocuments(++expected);
        auto* changed = receivedAs<api::modify>(expected - 1);
        ASSERT_NE(changed, nullptr) << errors_.join("\n").toStdString();
        EXPECT_EQ(changed->description, c.read);
        expectLabel(changed->item->label, c.read);
    }
}

}  // namespace
