#include "daemon/V3Dj.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// A DJ definition file is a few hundred bytes; anything this big is not one.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// A decimal number; 0 when the text is not one.
unsigned int number(const QString& text) {
    bool ok = false;
    const unsigned int value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

// The three characters that would break the element.
QString escaped(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

}  // namespace

V3Dj::V3Dj(const QString& path) : QObject(nullptr), m_path(path), m_name(tr("Unnamed Playlist")) {
    QDomDocument document;
    QFile file(path);
    // Read-only: naming a file that does not exist must not create it. Only
    // a regular file of sane size is read, so a path that names a device or
    // a pipe cannot stall the daemon.
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(kMaxFileBytes + 1);
        if (bytes.size() > kMaxFileBytes || !document.setContent(bytes)) document = QDomDocument();
    }
    const QDomNode root = document.firstChild();
    const QString name = root.firstChildElement(QStringLiteral("name")).text();
    if (!name.isEmpty()) m_name = name;
    m_enabled = root.firstChildElement(QStringLiteral("enabled")).text() == QLatin1String("true");
    m_canned = root.firstChildElement(QStringLiteral("canned")).text() == QLatin1String("true");
    const QString seed = root.firstChildElement(QStringLiteral("seed")).text();
    if (!seed.isEmpty()) m_seed = number(seed);
    const QString variety = root.firstChildElement(QStringLiteral("variety")).text();
    if (!variety.isEmpty()) m_songStyle = static_cast<std::uint8_t>(number(variety));
    const QString style = root.firstChildElement(QStringLiteral("style")).text();
    if (!style.isEmpty()) m_artistStyle = static_cast<std::uint8_t>(number(style));

    const QDomElement recipe = root.firstChildElement(QStringLiteral("recipe"));
    const QDomElement tweak = recipe.firstChildElement(QStringLiteral("tweak"));
    if (tweak.attribute(QStringLiteral("index")) == QLatin1String("energy")) {
        const QString more = tweak.attribute(QStringLiteral("more"));
        if (more == QLatin1String("false")) m_energy = 0;
        if (more == QLatin1String("true")) m_energy = 2;
    }
    const QString popularity = recipe.firstChildElement(QStringLiteral("popularity")).attribute(QStringLiteral("type"));
    if (popularity == QLatin1String("hits")) m_popularity = 0;
    if (popularity == QLatin1String("fringe")) m_popularity = 2;
    const QString era = recipe.firstChildElement(QStringLiteral("era")).attribute(QStringLiteral("range"));
    if (!era.isEmpty()) m_era = static_cast<std::uint8_t>(number(era));
}

QString V3Dj::fileName() const { return QFileInfo(m_path).fileName(); }

QString V3Dj::canonicalFilePath() const { return QFileInfo(m_path).canonicalFilePath(); }

bool V3Dj::remove() { return QFile::remove(m_path); }

bool V3Dj::save() {
    QString text = QStringLiteral("<dj>\n    <name>%1</name>\n").arg(escaped(m_name));
    if (m_seed != 0) text += QStringLiteral("    <seed>%1</seed>\n").arg(m_seed);
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    text += QStringLiteral("    <enabled>%1</enabled>\n").arg(flag(m_enabled));
    text += QStringLiteral("    <canned>%1</canned>\n").arg(flag(m_canned));
    text += QStringLiteral("    <variety>%1</variety>\n").arg(m_songStyle);
    text += QStringLiteral("    <style>%1</style>\n").arg(m_artistStyle);
    text += QStringLiteral(
        "    <recipe>\n"
        "        <jitter low=\".9\" high=\"1.1\">\n"
        "            <fixed/>\n"
        "        </jitter>\n");
    if (m_energy != 1)
        text += QStringLiteral("        <tweak index=\"energy\" more=\"%1\"/>\n").arg(flag(m_energy != 0));
    if (m_popularity == 0) text += QStringLiteral("        <popularity type=\"hits\"/>\n");
    if (m_popularity == 2) text += QStringLiteral("        <popularity type=\"fringe\"/>\n");
    text += QStringLiteral("        <era type=\"lock\" range=\"%1\"/>\n").arg(m_era);
    text += QStringLiteral("    </recipe>\n</dj>\n");
    // Written beside the old file and renamed over it, so a failed write never leaves half a file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    return file.commit();
}
