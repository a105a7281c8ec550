/*
 * Checks the lookup of named values, the expansion of references in text, the folder functions and
 * the creation of ids. Expansion is tested with the same kinds of names as the plain lookup, both
 * folder names and environment variables. Variables are set through scoped objects, so that a
 * test's changes do not reach the next one. The fixture creates the application first, since the
 * expected folders depend on its directory and its organization and application names.
 */
#include "pluginapi/KxEnvironment.h"

#include "tests/pluginapi/test_utils_app.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ScopedEnv;

class EnvironmentNames : public ::testing::Test {
protected:
    void SetUp() override { utilstest::app(); }
    QString appDir() const { return QCoreApplication::applicationDirPath(); }
};

TEST_F(EnvironmentNames, FolderNamesIgnoreCaseOtherNamesComeFromTheEnvironment) {
    ScopedEnv home("HOME", std::string("/home/kx tester"));
    // Two variables that differ only in case show that ordinary names are matched exactly, unlike
    // the folder names.
    ScopedEnv lower("kxvar", std::string("lower"));
    ScopedEnv upper("KXVAR", std::string("upper"));
    ScopedEnv unset("KX_UNSET_NAME", std::nullopt);
    // The literal is split because a hex escape takes as many hex digits as follow, so an "e"
    // directly after \x9f would become part of it.
    ScopedEnv bytes("KX_UTF8", std::string("Gr\xc3\xbc\xc3\x9f"
                                           "e"));

    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        {"APPDIR", appDir()},
        {"appdir", appDir()},
        {"AppDir", appDir()},
        {"PluginDir", appDir()},
        {"QOSPLUGINDIR", appDir()},
        {"dlnaPluginDir", appDir()},
        {"TestPluginDir", appDir()},
        {"HOME", QStringLiteral("/home/kx tester")},
        {"kxvar", QStringLiteral("lower")},
        {"KXVAR", QStringLiteral("upper")},
        {"KX_UNSET_NAME", QString()},
        {"KX_UTF8", QStringLiteral("Gr\u00fc\u00dfe")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        // QString compares null and empty as equal, so the rows for unset and empty names accept
        // either.
        EXPECT_EQ(KxShared::getenv(QString::fromUtf8(c.name)), c.expected) << c.name;
    }
    EXPECT_FALSE(appDir().isEmpty());
}

// An unset name expands to nothing, while text that forms no reference stays as it is. In
// "%%PATH%%" only the inner pair is consumed, leaving one percent sign on each side. "$KX_A_B" is
// read as one unset name, not as KX_A followed by "_B". A digit does not start a name, so "%1%"
// survives.
TEST_F(EnvironmentNames, ExpansionReplacesEveryReference) {
    ScopedEnv home("HOME", std::string("/home/kx"));
    ScopedEnv path("PATH", std::string("/usr/bin:/bin"));
    ScopedEnv a("KX_A", std::string("alpha"));
    ScopedEnv ab("KX_AB", std::string("beta"));
    ScopedEnv unset("UNSETNAME", std::nullopt);

    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("%APPDIR%/translations"), appDir() + QStringLiteral("/translations")},
        {QStringLiteral("$HOME/x"), QStringLiteral("/home/kx/x")},
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("%1%"), QStringLiteral("%1%")},
        {QStringLiteral("%%PATH%%"), QStringLiteral("%/usr/bin:/bin%")},
        {QStringLiteral("$UNSETNAME!"), QStringLiteral("!")},
        {QStringLiteral("[$KX_A][%KX_A%][$KX_AB]"), QStringLiteral("[alpha][alpha][beta]")},
        // The dollar form takes the longest name; the percent form needs its closing sign.
        {QStringLiteral("$KX_A_B $KX_A"), QStringLiteral(" alpha")},
        {QStringLiteral("%KX_A $KX_A%"), QStringLiteral("%KX_A alpha%")},
        {QStringLiteral("$1$ $"), QStringLiteral("$1$ $")},
        {QStringLiteral("no references"), QStringLiteral("no references")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxShared::expandEnv(c.text), c.expected) << c.text.toStdString();
    }
}

TEST_F(EnvironmentNames, PluginFolders) {
    EXPECT_EQ(KxShared::getPluginsDir(), appDir());
    EXPECT_EQ(KxShared::getPlugInDir(), QStringLiteral("/Library/Application Support/KxOrg/Ravost Dockhub/plug-ins"));
    // An arbitrary start value, which shows that the call leaves the caller's code untouched.
    int code = 1234;
    EXPECT_TRUE(KxShared::getLastWin32ErrorMsg(&code).isEmpty());
    EXPECT_EQ(code, 1234);
}

TEST_F(EnvironmentNames, DownloadFolderIsPrivateAndStable) {
    testsupport::TempDir tmp;
    // Redirects temporary files into the test's own folder before the first folder call.
    ScopedEnv tmpdir("TMPDIR", tmp.path());

    const QString common = KxShared::getCommonDataDir();
    ASSERT_FALSE(common.isEmpty());
    EXPECT_NE(QDir(common).absolutePath(), QStringLiteral("/tmp"));
    struct stat st {};
    // lstat() does not follow links, so a symbolic link to a directory would fail the check below.
    // The folder must be a real one, owned by this user and closed to others.
    ASSERT_EQ(::lstat(QFile::encodeName(common).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    const QString download = KxShared::getDownloadDir();
    EXPECT_EQ(download, common + QStringLiteral("/KxOrg/KxApp"));
    EXPECT_TRUE(QFileInfo(download).isDir());
    EXPECT_EQ(KxShared::getDownloadDir(), download);

    // A removed folder is made again.
    ASSERT_TRUE(QDir(common + QStringLiteral("/KxOrg")).removeRecursively());
    EXPECT_EQ(KxShared::getDownloadDir(), download);
    EXPECT_TRUE(QFileInfo(download).isDir());
}

TEST_F(EnvironmentNames, NewUuidsAreDistinctLowerCaseWithoutBraces) {
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = KxShared::getNewUuid();
        // 32 hex digits and 4 hyphens make 36 characters, so braces would give 38.
        EXPECT_EQ(id.size(), 36);
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(id.at(8), QLatin1Char('-'));
        EXPECT_EQ(id.at(23), QLatin1Char('-'));
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 50 means that no id came twice.
    EXPECT_EQ(seen.size(), 50);
}

}  // namespace
