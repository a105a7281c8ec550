// The DJ worker's engine over the real facade, with the stand-in analyser:
// analysis results of a generated library, and the mix of a DJ loaded from
// a work folder, with the ways it fails.
#include "audio/JobSettings.h"
#include "daemon/FacadeDjEngine.h"
#include "facade/OrxInterface.h"
#include "foundation/HomeFolder.h"
#include "tests/Shared/store_support.h"
#include "tests/support/BuiltPrograms.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using OVD::DjMix;
using OVD::DjMixRequest;
using OVD::FacadeDjEngine;
using storetest::LogCapture;

// Variety and artist style 0: a library of a few songs, without the style
// profiles that online look-ups bring, then mixes to its full size.
const QByteArray kEvening = "<dj><name>Evening</name><variety>0</variety><style>0</style><recipe/></dj>\n";

class FacadeEngine : public ::testing::Test {
protected:
    void SetUp() override {
        storetest::ensureApplication();
        ASSERT_FALSE(testsupport::binDir().empty());
        for (const char* program : {"orxcore", "Mp4TagProbe"})
            ASSERT_EQ(symlink(testsupport::builtProgram(program).c_str(), root.file(program).c_str()), 0) << program;
        const std::wstring home = QString::fromStdString(work.path()).toStdWString();
        setHomeDir(home.c_str());
        Veltracore::skipNetwork = true;
        Veltracore::numThreads = 1;
        engine = std::make_unique<FacadeDjEngine>(QString::fromStdString(root.path()));
        ASSERT_TRUE(engine->start(QString::fromStdString(work.file("dj.cache"))));
    }
    void TearDown() override {
        engine.reset();
        setHomeDir(nullptr);
    }

    // Sounds of their own shape and loudness (sounds too much alike count as
    // one in a mix), analysed in both passes; their paths.
    QStringList analysedLibrary() {
        const QList<QStringList> sounds = {{"sine", "200-1800"},     {"square", "90"},    {"pinknoise"},
                                           {"sawtooth", "1200-150"}, {"triangle", "440"}, {"brownnoise"}};
        QStringList paths;
        for (int i = 0; i < sounds.size(); ++i) {
            const QString wav = QString::fromStdString(media.file("sound" + std::to_string(i) + ".wav"));
            EXPECT_EQ(
                QProcess::execute("sox", QStringList{"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3"} +
                                             sounds[i] + QStringList{"vol", i % 2 == 0 ? "0.9" : "0.2"}),
                0);
            EXPECT_FALSE(engine->hasTrack(wav));
            EXPECT_TRUE(engine->add(wav));
            EXPECT_TRUE(engine->hasTrack(wav));
            paths << wav;
        }
        for (const bool firstPass : {true, false}) {
            EXPECT_TRUE(engine->startProcessing(firstPass));
            for (int i = 0; i < 12000 && engine->isProcessing(); ++i) QThread::msleep(10);
            EXPECT_FALSE(engine->isProcessing());
            engine->flush();
        }
        return paths;
    }

    // A work folder holding these DJ files, as the worker makes one per schedule.
    QString workFolder(const QList<QPair<QString, QByteArray>>& files) {
        const QString folder = QString::fromStdString(work.path()) + QStringLiteral("/work%1").arg(++folders);
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const auto& [name, text] : files) {
            QFile file(folder + "/" + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        return folder;
    }

    testsupport::TempDir root, work, media;
    std::unique_ptr<FacadeDjEngine> engine;
    int folders = 0;
};

TEST_F(FacadeEngine, AnalysisResultsAndTheMixOfTheCopiedDjWithEveryWayItFails) {
    const QStringList library = analysedLibrary();
    for (const QString& path : library) {
        int status = 0;
        bool mixable = false;
        ASSERT_TRUE(engine->trackResult(path, &status, &mixable)) << path.toStdString();
        EXPECT_EQ(status, 1) << path.toStdString();
        EXPECT_TRUE(mixable) << path.toStdString();
    }
    int status = 0;
    bool mixable = false;
    EXPECT_FALSE(engine->trackResult("/music/unknown.mp3", &status, &mixable));

    struct Case {
        const char* what;
        QList<QPair<QString, QByteArray>> files;  // of the work folder
        const char* name;
        QString seed;
        DjMix::Outcome outcome;
        const char* logged;  // nullptr: nothing
    };
    // In this order: the facade keeps the DJs it loaded, so the first case
    // is the only one without any.
    const Case cases[] = {
        {"no dj file loads",
         {{"evening.v3dj", "<dj><name>Evening</name"}},
         "Evening",
         {},
         DjMix::Failed,
         "Dj file can't be loaded, getDJs failed"},
        {"mood mix", {{"evening.v3dj", kEvening}}, "Evening", {}, DjMix::Made, nullptr},
        {"track mix from the seed", {{"evening.v3dj", kEvening}}, "Evening", library[2], DjMix::Made, nullptr},
        {"seed unknown to the engine",
         {{"evening.v3dj", kEvening}},
         "Evening",
         "/music/gone.mp3",
         DjMix::Failed,
         "OrxInterface::getTrack returned invalid track"},
        {"dj of another name",
         {{"evening.v3dj", kEvening}},
         "Morning",
         {},
         DjMix::Failed,
         "can't find dj among the ones loaded by music sdk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DjMixRequest request;
        request.workFolder = workFolder(c.files);
        request.djName = QString::fromLatin1(c.name);
        request.djText = c.files.first().second;
        request.playlistType = 0;
        request.playlistSize = 4;
        request.artistStyle = 0;
        request.songStyle = 0;
        request.seedPath = c.seed;
        LogCapture log;
        const DjMix mix = engine->createMixForDj(request);
        EXPECT_EQ(mix.outcome, c.outcome) << log.lines().join('\n').toStdString();
        if (c.logged) {
            EXPECT_TRUE(log.has('W', {QString::fromLatin1(c.logged)})) << log.lines().join('\n').toStdString();
        }
        if (c.outcome == DjMix::Made) {
            EXPECT_FALSE(mix.files.isEmpty());
            EXPECT_EQ(mix.files.size(), 4);
            for (const QString& file : mix.files) EXPECT_TRUE(library.contains(file)) << file.toStdString();
        } else {
            EXPECT_TRUE(mix.files.isEmpty());
        }
    }
}

TEST_F(FacadeEngine, AnEditedDjFileIsTakenByItsNewDefinitionNotAnEarlierOneOfTheSameName) {
    const QByteArray before = "<dj><name>Evening</name><variety>2</variety><recipe/></dj>";
    const QByteArray after = "<dj><name>Evening</name><variety>9</variety><recipe/></dj>";
    const QByteArray other = "<dj><name>Morning</name><recipe/></dj>";
    // Each schedule's run loads from a folder of its own; the facade keeps
    // what it loaded before.
    OrxInterface* facade = engine->facade();
    ASSERT_NE(facade, nullptr);
    for (const QByteArray& text : {before, after}) {
        const std::wstring folder = workFolder({{"evening.v3dj", text}, {"morning.v3dj", other}}).toStdWString();
        facade->setDJFolder(folder.c_str());
    }
    std::vector<OrxDJ> djs;
    facade->getDJs(djs);
    ASSERT_EQ(djs.size(), 3u);

    struct Case {
        const char* name;
        QByteArray text;
        QByteArray expected;  // the chosen DJ's definition; empty: none
    };
    const Case cases[] = {
        {"Evening", before, before},
        {"Evening", after, after},
        {"Evening", "\n  " + after + "\n\n", after},  // the file's own line ends
        {"Morning", other, other},
        {"Morning", after, other},  // the name decides first
        {"Night", after, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text.toStdString());
        const OrxDJ* chosen = FacadeDjEngine::djNamed(djs, QString::fromLatin1(c.name).toStdWString(), c.text);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(QByteArray::fromStdString(chosen->getXML()).trimmed(), c.expected);
        }
    }
    // A text none of them has falls back to the first of the name.
    const OrxDJ* fallback = FacadeDjEngine::djNamed(djs, L"Evening", "<dj/>");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getName(), L"Evening");
}

}  // namespace
