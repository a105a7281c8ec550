/*
 * Opens the SQLite library database, brings its schema up to date, and looks up, creates and
 * removes tracks, albums and artists. open() has to run first: it records the owning thread, fills
 * the table list, and then checks, creates or upgrades the schema and adds the indexes. The owning
 * thread works on Qt's default connection, and other threads get clones from threadConnection()
 * that expire when a generation counter moves. Access is serialised by Transaction::m_mutex or a
 * Transaction, and signals about new or removed albums and artists are handed to
 * Transaction::whenCommitted().
 */
#include "Shared/ovddatabase.h"

#include "Shared/globalsettings.h"
#include "Shared/ovddir.h"
#include "Shared/ovdpreparedquery.h"
#include "Shared/ovdtrack.h"
#include "Shared/ovdtransaction.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <initializer_list>
#include <new>
#include <utility>

namespace OVD {

// Read and changed only under databaseInstanceMutex.
Database* Database::m_instance = nullptr;
// Maps each table name to its CREATE statement. It is filled by open(), and checking, dropping and
// creating the schema all walk it, so a new table needs an entry there.
QMap<QString, QString> Database::s_tables;

namespace {

QMutex databaseInstanceMutex;

// These statements describe the newest schema. A column added here also needs a step in
// upgradeSchemaToVersion() for existing databases, as mixable and orxStatus have, and a higher
// required version.
const QString createTrackTable = QStringLiteral(
    "CREATE TABLE track (id INTEGER PRIMARY KEY, path VARCHAR(512), albumId INTEGER NOT NULL, "
    "title VARCHAR(256), genre VARCHAR(64), trackNumber INTEGER, year INTEGER, comment VARCHAR(64), "
    "trackState INTEGER, playCount INTEGER, lastPlayDate DATE, mixable INTEGER DEFAULT 0, "
    "orxStatus INTEGER DEFAULT 0)");
const QString createAlbumTable =
    QStringLiteral("CREATE TABLE album (id INTEGER PRIMARY KEY, album VARCHAR(64), artistId INTEGER)");
const QString createArtistTable = QStringLiteral("CREATE TABLE artist (id INTEGER PRIMARY KEY, artist VARCHAR(64))");
const QString createLabelerTable = QStringLiteral("CREATE TABLE labelerLibrary (trackId INTEGER PRIMARY KEY)");
const QString createDJTable = QStringLiteral("CREATE TABLE djLibrary (trackId INTEGER PRIMARY KEY)");
const QString createDJScheduleTable = QStringLiteral(
    "CREATE TABLE djSchedule (id INTEGER PRIMARY KEY, pathToDjFile VARCHAR(256), "
    "pathToPlaylistFile VARCHAR(256), forceCreation INTEGER DEFAULT 0, lastRun DATE, nextRun DATE)");
// The name column is not unique; GlobalSettings::setValue() keeps one row for a name by looking
// before it writes.
const QString createSettingsTable = QStringLiteral("CREATE TABLE settings (name VARCHAR(32), value VARCHAR(256))");

// The schedule table as versions 3 and 4 had it: the upgrade to version 5
// adds forceCreation to it.
const QString createDJScheduleTableVersion3 = QStringLiteral(
    "CREATE TABLE djSchedule (id INTEGER PRIMARY KEY, pathToDjFile VARCHAR(256), "
    "pathToPlaylistFile VARCHAR(256), lastRun DATE, nextRun DATE)");

// Every column the queries search by.
const char* const indexStatements[] = {
    "CREATE INDEX IF NOT EXISTS trackPathIndex ON track (path)",
    "CREATE INDEX IF NOT EXISTS trackStateIndex ON track (trackState)",
    "CREATE INDEX IF NOT EXISTS trackAlbumIndex ON track (albumId)",
    "CREATE INDEX IF NOT EXISTS albumNameIndex ON album (album, artistId)",
    "CREATE INDEX IF NOT EXISTS albumArtistIndex ON album (artistId)",
    "CREATE INDEX IF NOT EXISTS artistNameIndex ON artist (artist)",
    "CREATE INDEX IF NOT EXISTS djSchedulePathIndex ON djSchedule (pathToDjFile)",
    "CREATE INDEX IF NOT EXISTS settingsNameIndex ON settings (name)",
};

// The thread that opened the database uses Qt's default connection; other
// threads clone it. A new open() starts a new generation of clones.
std::atomic<Qt::HANDLE> connectionOwner{nullptr};
// Raised by open() and by the destructor. A clone remembers the value it was made under and is
// replaced once the two differ.
std::atomic<quint64> connectionGenerationCounter{0};
// Raised whenever album rows may have changed, so a holder of album data can compare numbers to
// learn that its copy is stale. It starts at 1, so 0 can stand for nothing read yet.
std::atomic<quint64> albumRowsGeneration{1};

// SQLite keeps this setting for each connection, not in the file, so every clone needs it as well
// as the default connection.
void setConnectionPragmas(QSqlDatabase& db) {
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

// What one thread holds: its cached statements and, unless it owns the default connection, the
// name of its clone. The owning thread uses only the statements, and its name stays empty.
struct ThreadConnection {
    QString name;
    quint64 generation = 0;
    StatementCache statements;

    void drop() {
        // Statements must be gone before their connection is removed, or they would be left
        // pointing at a closed database.
        statements.clear();
        if (name.isEmpty()) return;
        {
            // The handle lives in this inner block because removeDatabase() expects no copy of the
            // connection to be left. The false keeps a closed connection from being opened just to
            // close it.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid()) db.close();
        }
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }
    ~ThreadConnection() { drop(); }
};

// The destructor runs when the thread ends, so a clone is closed in the thread that made it.
thread_local ThreadConnection threadConnectionSlot;

// The id in the first row of a read-only look-up; 0 when there is no row,
// the value is no number or the query fails.
int firstId(const char* sql, std::initializer_list<std::pair<QString, QVariant>> bindings) {
    // Held until the value has been read, as the result belongs to a statement on the shared
    // connection.
    QMutexLocker lock(&Transaction::m_mutex);
    PreparedQuery query(sql);
    for (const auto& [placeholder, value] : bindings) query->bindValue(placeholder, value);
    if (!query->exec() || !query->next()) return 0;
    bool ok = false;
    const int id = query->value(0).toInt(&ok);
    return ok ? id : 0;
}

// Closes and removes Qt's default connection after the calling thread's
// statements on it are gone.
void removeDefaultConnection(QSqlDatabase& db) {
    // This reaches only the statements of the calling thread.
    threadConnectionSlot.statements.clear();
    db.close();
    // The caller's handle is a reference to the connection too, so it is emptied before the name
    // is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

// Separates NULL from a real 0: for NULL `ok` becomes false, so callers can refuse a missing id
// instead of working with row 0.
QVariant intValue(const QSqlQuery& query, int column, bool* ok) {
    const QVariant v = query.value(column);
    if (v.isNull()) {
        *ok = false;
        return v;
    }
    return v.toInt(ok);
}

}  // namespace

Database::Database() = default;

// With the owner cleared, threadConnection() falls back to the default connection's name for every
// thread. The raised generation makes clones from this database stale once another one is opened.
Database::~Database() {
    if (m_db.isValid()) removeDefaultConnection(m_db);
    connectionOwner.store(nullptr);
    ++connectionGenerationCounter;
    noteAlbumsChanged();
}

// The reference belongs to the calling thread and must not be handed to another one.
StatementCache& Database::threadStatements() { return threadConnectionSlot.statements; }

quint64 Database::connectionGeneration() { return connectionGenerationCounter.load(); }

quint64 Database::albumGeneration() { return albumRowsGeneration.load(); }

void Database::noteAlbumsChanged() { ++albumRowsGeneration; }

// Makes the object on first use but does not open a database; the caller still has to call open().
// The lock keeps two threads from making two objects.
Database* Database::instance() {
    QMutexLocker lock(&databaseInstanceMutex);
    if (!m_instance) {
        qWarning() << "instance"
                   << "creating database object";
        m_instance = new Database;
    }
    return m_instance;
}

// Pointers from earlier instance() calls dangle afterwards. A later instance() makes a fresh
// object that has to be opened again.
void Database::deleteInstance() {
    QMutexLocker lock(&databaseInstanceMutex);
    if (m_instance) {
        qWarning() << "deleteInstance"
                   << "deleting database object";
        delete m_instance;
        m_instance = nullptr;
    }
}

// A QSqlDatabase may be used only in the thread that made it, hence one connection for each
// thread. Before open() there is no owner, and each caller gets the default connection, which may
// not be valid.
QSqlDatabase Database::threadConnection() {
    const Qt::HANDLE owner = connectionOwner.load();
    if (owner == nullptr || owner == QThread::currentThreadId())
        return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);

    ThreadConnection& slot = threadConnectionSlot;
    const quint64 generation = connectionGenerationCounter.load();
    // The usual path: this thread already has a clone of the current generation.
    if (!slot.name.isEmpty() && slot.generation == generation) return QSqlDatabase::database(slot.name, false);
    slot.drop();
    // Thread handle and generation together keep the name unique: handle 0x7f3a in generation 2
    // gives "ovd-thread-7f3a-2".
    slot.name = QStringLiteral("ovd-thread-%1-%2")
                    .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                    .arg(generation);
    slot.generation = generation;
    QSqlDatabase db = QSqlDatabase::cloneDatabase(QLatin1String(QSqlDatabase::defaultConnection), slot.name);
    if (!db.open())
        qWarning() << "threadConnection"
                   << "can't open database:" << db.lastError().text();
    else
        setConnectionPragmas(db);
    return db;
}

// Lets a thread close its clone before it ends; the next threadConnection() makes a new one. In
// the owning thread it does nothing, since the default connection belongs to the Database object.
void Database::releaseThreadConnection() {
    const Qt::HANDLE owner = connectionOwner.load();
    if (owner == nullptr || owner == QThread::currentThreadId()) return;
    threadConnectionSlot.drop();
}

bool Database::open(const QString& pathArgument) {
    QString path = pathArgument;
    if (path.isEmpty()) path = OVDDir::defaultPathToDatabaseFileForLabeler();
    if (path.isEmpty()) {
        // SQLite would open a private temporary database for an empty name,
        // and the library would be lost at exit.
        qCritical() << "Can't open database:"
                    << "no database file path";
        return false;
    }

    // Opening again replaces the connection: the old one is removed before addDatabase() registers
    // the same default name.
    if (m_db.isValid()) removeDefaultConnection(m_db);
    noteAlbumsChanged();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_db.setDatabaseName(path);
    // A statement that meets a lock of another connection waits up to 30 seconds before it fails
    // as busy.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    // The owner has to be set before the schema work below, whose queries ask threadConnection()
    // for a connection. The thread that calls open() is the one that keeps the default connection.
    connectionOwner.store(QThread::currentThreadId());
    ++connectionGenerationCounter;
    if (!m_db.open()) {
        qCritical() << "Can't open database:" << m_db.lastError().text();
        return false;
    }
    {
        QSqlQuery pragma(m_db);
        // The journal mode is stored in the database file, so clones pick it up without setting it
        // themselves.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        setConnectionPragmas(m_db);
    }

    // The list must be complete before checkSchema(), which reports a mismatch while it is empty.
    // Opening again just replaces the same entries.
    s_tables.insert(QStringLiteral("track"), createTrackTable);
    s_tables.insert(QStringLiteral("album"), createAlbumTable);
    s_tables.insert(QStringLiteral("artist"), createArtistTable);
    s_tables.insert(QStringLiteral("labelerLibrary"), createLabelerTable);
    s_tables.insert(QStringLiteral("djLibrary"), createDJTable);
    s_tables.insert(QStringLiteral("djSchedule"), createDJScheduleTable);
    s_tables.insert(QStringLiteral("settings"), createSettingsTable);

    // One missing table is enough to drop the others of the list and start anew. Only names are
    // compared here; differing columns are a matter for the version check below.
    if (!checkSchema()) {
        qWarning() << "Wrong db schema is detected: empty or wrong db";
        deleteSchema();
        if (!createSchema()) {
            qCritical() << "An error occured creating database schema";
            return false;
        }
    }
    // A schema just created already carries the required version and skips this. A database with a
    // higher version also comes here, and open() fails because there is no downgrade.
    if (actualSchemaVersion() != requiredSchemaVersion()) {
        if (!upgradeSchemaToVersion(requiredSchemaVersion())) {
            // The daemon's writes do not fit an older schema.
            qCritical() << "open"
                        << "can't upgrade database schema to version" << requiredSchemaVersion();
            return false;
        }
    }
    // Indexes come after the upgrade, because dropping djSchedule in an upgrade step drops its
    // index too.
    if (!ensureIndexes()) return false;
    return true;
}

// The statements use IF NOT EXISTS, so running them at each open adds only what is missing.
bool Database::ensureIndexes() {
    QMutexLocker lock(&Transaction::m_mutex);
    QSqlQuery query(threadConnection());
    for (const char* statement : indexStatements) {
        if (!query.exec(QLatin1String(statement))) {
            qCritical() << "open"
                        << "can't create index:" << query.lastError().text();
            return false;
        }
    }
    return true;
}

bool Database::checkSchema() const {
    QMutexLocker lock(&Transaction::m_mutex);
    QSqlQuery query(threadConnection());
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'"))) {
        qCritical() << "checkSchema" << query.lastError().text();
        return false;
    }
    // Table names compare without regard to case in SQLite. Tables of other
    // names may stand beside ours.
    QSet<QString> present;
    while (query.next()) present.insert(query.value(0).toString().toLower());
    for (auto it = s_tables.constBegin(); it != s_tables.constEnd(); ++it) {
        if (!present.contains(it.key().toLower())) return false;
    }
    // An empty list would pass the loop without a single comparison, so it counts as a mismatch.
    return !s_tables.isEmpty();
}

void Database::deleteSchema() {
    qWarning() << "Database::deleteSchema: deleting database schema";
    noteAlbumsChanged();
    // doesTableExist() locks the same mutex again in this thread, so the mutex has to be
    // recursive.
    QMutexLocker lock(&Transaction::m_mutex);
    for (auto it = s_tables.constBegin(); it != s_tables.constEnd(); ++it) {
        if (doesTableExist(it.key())) {
            QSqlQuery query(threadConnection());
            // The name comes from our own table list, never from input.
            if (!query.exec(QStringLiteral("DROP TABLE ") + it.key()))
                qWarning() << "can't drop table:" << query.lastError().text();
        } else {
            qWarning() << "can't drop table" << it.key() << ": it does not exist";
        }
    }
}

// Tables come first because the settings are written into one of them. All of it shares one
// Transaction, so a failure in a table or a setting rolls the new schema back.
bool Database::createSchema() {
    qWarning() << "Database::createSchema: creating new database schema";
    Transaction transaction;
    for (auto it = s_tables.constBegin(); it != s_tables.constEnd(); ++it) {
        // A table that could not be dropped is kept as it is.
        if (doesTableExist(it.key())) continue;
        QSqlQuery query(threadConnection());
        if (!query.exec(it.value())) {
            qCritical() << "Database::createSchema: can't create" << it.key() << "table:" << query.lastError().text();
            transaction.rollback();
            return false;
        }
    }
    // The order matters: restoring the defaults writes 0 as the schema version, and the second
    // call replaces it with the required one. The other way round, the next open() would run the
    // upgrade steps on tables that already have the new columns.
    if (!GlobalSettings::restoreAllDefaultsInDatabase() ||
        !GlobalSettings::setValue(DATABASE_SCHEMA_VERSION, requiredSchemaVersion())) {
        qCritical() << "Database::createSchema: can't write the default settings";
        transaction.rollback();
        return false;
    }
    return transaction.commit();
}

bool Database::doesTableExist(const QString& name) const {
    QMutexLocker lock(&Transaction::m_mutex);
    PreparedQuery query("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=:tableName");
    query->bindValue(QStringLiteral(":tableName"), name);
    if (!query->exec() || !query->next()) return false;
    return query->value(0).toInt() == 1;
}

// Without a stored version this gives the registered default 0, so the upgrade starts with its
// first step.
int Database::actualSchemaVersion() { return GlobalSettings::valueAsInt(DATABASE_SCHEMA_VERSION); }

// Runs pairs of a statement and the message for its failure, and stops at the first that fails. It
// opens no Transaction itself; the caller holds one and decides what happens to the steps already
// done.
bool Database::runSteps(const char* operation, const QList<QPair<QString, QString>>& steps) {
    for (const auto& step : steps) {
        QSqlQuery query(threadConnection());
        if (!query.exec(step.first)) {
            qWarning() << operation << step.second.toUtf8().constData() << query.lastError().text();
            return false;
        }
    }
    return true;
}

// Climbs one version per turn inside a single Transaction, so a failure in a later step also takes
// back the earlier ones. From 2 to 6, for example, it makes djSchedule anew (3), adds mixable (4),
// adds forceCreation (5) and adds orxStatus (6).
bool Database::upgradeSchemaToVersion(int target) {
    int v = actualSchemaVersion();
    if (target < v) {
        qWarning() << "upgradeSchemaToVersion"
                   << "can't downgrade database schema";
        return false;
    }
    if (target == v) {
        qWarning() << "upgradeSchemaToVersion"
                   << "database schema is current, no need to upgrade";
        return true;
    }

    Transaction transaction;
    while (v < target) {
        qWarning() << "upgradeSchemaToVersion"
                   << "upgrading database schema"
                   << "from version" << v << "to version" << v + 1;
        bool ok = true;
        int next = v;
        switch (v) {
            case 0:
                // This also sets the stored version back to 0; the write after the switch then
                // makes it 1.
                ok = GlobalSettings::restoreAllDefaultsInDatabase();
                if (!ok)
                    qWarning() << "upgradeSchemaToVersion"
                               << "error restoring default settings";
                next = 1;
                break;
            case 1:
            case 2:
                // The schedule rows are lost in this step. The table is made in its older form
                // because step 4 adds forceCreation, which would fail if the column were already
                // there.
                ok =
                    runSteps("upgradeSchemaToVersion",
                             {{QStringLiteral("DROP TABLE djSchedule"), QStringLiteral("can't drop djSchedule table:")},
                              {createDJScheduleTableVersion3, QStringLiteral("can't create djSchedule table:")}});
                next = 3;
                break;
            case 3:
                // Existing rows get 0 in the new column through its default. The second statement
                // sets trackState to 0 for all tracks, whatever it was before; step 5 does the
                // same.
                ok = runSteps("upgradeSchemaToVersion",
                              {{QStringLiteral("ALTER TABLE track ADD COLUMN mixable INTEGER DEFAULT 0"),
                                QStringLiteral("can't add 'mixable' column to 'tracks' table:")},
                               {QStringLiteral("UPDATE track SET trackState=0"),
                                QStringLiteral("can't update 'track' table records")}});
                next = 4;
                break;
            case 4:
                ok = runSteps("upgradeSchemaToVersion",
                              {{QStringLiteral("ALTER TABLE djSchedule ADD COLUMN forceCreation INTEGER DEFAULT 0"),
                                QStringLiteral("can't add 'forceCreation' column to 'djSchedule' table:")}});
                next = 5;
                break;
            case 5:
                ok = runSteps("upgradeSchemaToVersion",
                              {{QStringLiteral("ALTER TABLE track ADD COLUMN orxStatus INTEGER DEFAULT 0"),
                                QStringLiteral("can't add 'orxStatus' column to 'tracks' table:")},
                               {QStringLiteral("UPDATE track SET trackState=0"),
                                QStringLiteral("can't update 'track' table records")}});
                next = 6;
                break;
            // Reached when the required version has been raised without a step that leads to it.
            // The rollback also undoes the steps that worked before.
            default:
                qWarning() << "upgradeSchemaToVersion"
                           << "no database schema upgrade procedure is available"
                           << "to upgrade version" << v << "to version" << target;
                transaction.rollback();
                return false;
        }
        // The version is written in the same Transaction as its step, so the number and the tables
        // change together.
        if (ok && !GlobalSettings::setValue(DATABASE_SCHEMA_VERSION, next)) {
            qWarning() << "upgradeSchemaToVersion"
                       << "error updating db schema version setting";
            ok = false;
        }
        if (!ok) {
            qWarning() << "upgradeSchemaToVersion"
                       << "error while upgrading database"
                       << "from version" << v << "to version" << target;
            transaction.rollback();
            return false;
        }
        v = next;
    }
    return transaction.commit();
}

// ---------------------------------------------------------------------------
// Track objects

Track* Database::createTrackObject() {
    Track* track = nullptr;
    try {
        track = new Track;
    } catch (const std::bad_alloc&) {
        qCritical() << "Database::createTrackObject: memory allocation error occured.";
        return nullptr;
    } catch (...) {
        qCritical() << "Database::createTrackObject: unknown error occuredwhile allocating Track object";
        return nullptr;
    }
    // The track's signals are passed on as the database's own, so listeners connect once here
    // instead of to each track. Qt ends the connections when either object is destroyed.
    connect(track, &Track::newTrackAdded, this, &Database::newTrackAdded);
    connect(track, &Track::trackModified, this, &Database::trackModified);
    connect(track, &Track::trackRemoved, this, &Database::trackRemoved);
    connect(track, &Track::trackFileUpdated, this, &Database::trackFileUpdated);
    // The track is given no parent; whoever receives it has to delete it.
    return track;
}

// The caller owns the returned track. When the file can't be read the half-made object is deleted
// here and null is returned.
Track* Database::loadTrackFromFile(const QString& path) {
    Track* track = createTrackObject();
    if (!track) {
        qCritical("Database::loadTrackFromFile(%s): can't allocated Track object", qUtf8Printable(path));
        return nullptr;
    }
    if (!track->loadFromFile(path)) {
        qWarning("Database::loadTrackFromFile(%s): Track::loadFromFile failed", qUtf8Printable(path));
        delete track;
        return nullptr;
    }
    return track;
}

// The same ownership as in loadTrackFromFile(): a track for the caller to delete, or null when the
// row can't be loaded.
Track* Database::loadTrackFromDB(int trackId) {
    Track* track = createTrackObject();
    if (!track) {
        qCritical("Database::loadTrackFromDB(%d): can't allocate track object", trackId);
        return nullptr;
    }
    if (!track->loadFromDatabase(trackId)) {
        qWarning("Database::loadTrackFromDB(%d): Track::loadFromDatabase failed", trackId);
        delete track;
        return nullptr;
    }
    return track;
}

// Gives 0 both for an unknown path and for a failed query, so 0 does not prove that the track is
// missing.
int Database::trackIdFromPath(const QString& path) {
    return firstId("SELECT id FROM track WHERE path=:path", {{QStringLiteral(":path"), path}});
}

namespace {
// Both statements return the track id in the first column and bind only :state, which is what the
// two loaders below rely on. The join limits the shared track table to the tracks of one library.
const char* const labelerTracksByState =
    "SELECT track.id FROM track INNER JOIN labelerLibrary ON track.id=labelerLibrary.trackId "
    "WHERE trackState=:state";
const char* const djTracksByState =
    "SELECT track.id FROM track INNER JOIN djLibrary ON track.id=djLibrary.trackId WHERE trackState=:state";
}  // namespace

// Picks one matching track; the statements set no order, so which one is up to SQLite. Null means
// that none matched or that something failed.
Track* Database::loadTrackWithState(const char* sql, int state) {
    int id = 0;
    {
        // The inner block ends the query and releases the lock before the track is loaded with
        // queries of its own.
        QMutexLocker lock(&Transaction::m_mutex);
        PreparedQuery query(sql);
        query->bindValue(QStringLiteral(":state"), state);
        if (!query->exec() || !query->next()) return nullptr;
        bool ok = false;
        id = intValue(*query, 0, &ok).toInt();
        if (!ok || id == 0) return nullptr;
    }
    Track* track = createTrackObject();
    if (!track) {
        qWarning() << "Database::loadTrackWithState: failed creating Track object";
        return nullptr;
    }
    if (!track->loadFromDatabase(id)) {
        qWarning() << "Database::loadTrackWithState: can't load track with id" << id;
        delete track;
        return nullptr;
    }
    return track;
}

Track* Database::loadTrackWithStateOwnedByLabeler(int state) { return loadTrackWithState(labelerTracksByState, state); }

Track* Database::loadTrackWithStateOwnedByDj(int state) { return loadTrackWithState(djTracksByState, state); }

// A count of -1 means no limit and 0 gives nothing. New tracks are appended after what the list
// already holds, and the caller owns them. Ids that can't be loaded are skipped without a
// replacement: with a count of 5 and one failed load, 4 tracks are added.
void Database::loadListOfTracksWithState(const char* sql, int state, int count, QList<Track*>& list) {
    // The ids are read first and the tracks loaded afterwards, so no query
    // stays open on the connection while the rows are loaded.
    QList<QVariant> ids;
    {
        QMutexLocker lock(&Transaction::m_mutex);
        PreparedQuery query(sql);
        query->bindValue(QStringLiteral(":state"), state);
        if (!query->exec()) return;
        while ((count == -1 || ids.size() < count) && query->next()) ids.append(query->value(0));
    }
    for (const QVariant& value : ids) {
        bool ok = false;
        // For NULL `ok` keeps its false, so the row is skipped below.
        const int id = value.isNull() ? 0 : value.toInt(&ok);
        if (!ok || id == 0) continue;
        Track* track = createTrackObject();
        if (!track) {
            qWarning() << "Failed creating Track object";
            return;
        }
        if (track->loadFromDatabase(id)) {
            list.append(track);
        } else {
            qWarning() << "Database::loadTrackWithState: can't load track with id" << id;
            delete track;
        }
    }
}

void Database::loadListOfTracksWithStateOwnedByLabeler(int state, int count, QList<Track*>& list) {
    loadListOfTracksWithState(labelerTracksByState, state, count, list);
}

void Database::loadListOfTracksWithStateOwnedByDj(int state, int count, QList<Track*>& list) {
    loadListOfTracksWithState(djTracksByState, state, count, list);
}

// ---------------------------------------------------------------------------
// Artists and albums

int Database::artistIdFromName(const QString& name) {
    return firstId("SELECT id FROM artist WHERE artist=:artist", {{QStringLiteral(":artist"), name}});
}

// Inserts without looking for an artist of the same name; createAlbum() calls artistIdFromName()
// first for that. Returns the new id, or 0 when the insert or the commit fails.
int Database::createArtist(const QString& name) {
    Transaction transaction;
    PreparedQuery query("INSERT INTO artist (id, artist) VALUES (NULL, :artist)");
    query->bindValue(QStringLiteral(":artist"), name);
    bool ok = false;
    int id = 0;
    if (query->exec()) id = query->lastInsertId().toInt(&ok);
    if (!ok || id == 0) {
        transaction.rollback();
        qWarning() << "can't create new artist with name" << name << ":" << query->lastError().text();
        return 0;
    }
    // The callback may run after this function has returned, so it holds a guarded pointer and
    // stays silent if the database object is gone by then.
    QPointer<Database> self(this);
    Transaction::whenCommitted([self, id] {
        if (self) emit self->newArtistAdded(id);
    });
    return transaction.commit() ? id : 0;
}

// The condition on artist.artist rejects the NULL that the LEFT JOIN gives for an album without an
// artist row, so such an album is not found here.
int Database::albumIdFromNameAndArtist(const QString& album, const QString& artist) {
    return firstId(
        "SELECT album.id FROM album LEFT JOIN artist ON album.artistId=artist.id "
        "WHERE album.album=:album AND artist.artist=:artist",
        {{QStringLiteral(":album"), album}, {QStringLiteral(":artist"), artist}});
}

// Reuses the artist when the name exists and otherwise creates it within the same Transaction, so
// a failed album insert rolls the new artist back too. An album of the same name is not looked
// for; albumIdFromNameAndArtist() answers that.
int Database::createAlbum(const QString& album, const QString& artist, int* artistIdOut) {
    Transaction transaction;
    int artistId = artistIdFromName(artist);
    if (artistId == 0) artistId = createArtist(artist);
    if (artistId == 0) {
        transaction.rollback();
        qWarning() << "Can't create album: artsit can't be created";
        return 0;
    }
    // Set before the album is inserted, so it can hold an id even when the function returns 0.
    // Only a non-zero return makes it meaningful.
    if (artistIdOut) *artistIdOut = artistId;

    PreparedQuery query("INSERT INTO album (id, artistId, album) VALUES (NULL, :artistId, :album)");
    query->bindValue(QStringLiteral(":artistId"), artistId);
    query->bindValue(QStringLiteral(":album"), album);
    bool ok = false;
    int id = 0;
    if (query->exec()) id = query->lastInsertId().toInt(&ok);
    // Raised even if the insert failed: a needless refresh costs little, a missed one leaves old
    // album data in use.
    noteAlbumsChanged();
    if (!ok || id == 0) {
        transaction.rollback();
        qWarning() << "Can't create new album:" << query->lastError().text();
        return 0;
    }
    QPointer<Database> self(this);
    Transaction::whenCommitted([self, id] {
        if (self) emit self->newAlbumAdded(id);
    });
    return transaction.commit() ? id : 0;
}

// False means that the query failed, and the outputs are then unchanged. An unknown album gives
// true with empty names and artist id 0, so callers have to look at the values to tell.
bool Database::albumNameAndArtistFromId(int albumId, QString& album, QString& artist, int* artistIdOut) {
    QMutexLocker lock(&Transaction::m_mutex);
    PreparedQuery query(
        "SELECT album.album, artist.artist, album.artistId FROM album LEFT JOIN artist "
        "ON album.artistId=artist.id WHERE album.id=:albumId");
    query->bindValue(QStringLiteral(":albumId"), albumId);
    if (!query->exec()) return false;
    if (query->next()) {
        album = query->value(0).toString();
        artist = query->value(1).toString();
        if (artistIdOut) *artistIdOut = query->value(2).toInt();
    } else {
        album.clear();
        artist.clear();
        if (artistIdOut) *artistIdOut = 0;
    }
    return true;
}

// Deletes the album if no track refers to it, and then its artist if that was the artist's last
// album. True means that the check and any removal went through, not that something was removed.
bool Database::checkOrphanedAlbumWithId(int albumId) {
    Transaction transaction;
    // COUNT(track.id) skips the NULL that the LEFT JOIN yields for an album without tracks and so
    // gives 0, where COUNT(*) would give 1.
    PreparedQuery count(
        "SELECT COUNT(track.id),album.artistId FROM album LEFT JOIN track ON album.id=track.albumId "
        "WHERE album.id=:albumId");
    count->bindValue(QStringLiteral(":albumId"), albumId);
    if (!count->exec() || !count->next()) {
        qWarning() << "can't find out how many tracks link to album" << albumId << ":" << count->lastError().text();
        transaction.rollback();
        return false;
    }
    bool ok = false;
    const int tracks = count->value(0).toInt(&ok);
    if (!ok) {
        qWarning() << "unexpected value in result record for count:" << count->lastError().text();
        transaction.rollback();
        return false;
    }
    if (tracks >= 1) return transaction.commit();
    // For an album id that does not exist the count still returns a row, with 0 tracks and a NULL
    // artist. The NULL makes `ok` false, and the function ends with false here.
    const int artistId = intValue(*count, 1, &ok).toInt();
    if (!ok) {
        qWarning() << "unexpected value in result record for artistId:" << count->lastError().text();
        transaction.rollback();
        return false;
    }
    // Ends the read so that no open result stands in the way of the DELETE on the same connection.
    count->finish();

    PreparedQuery deleteAlbum("DELETE FROM album WHERE id=:albumId");
    deleteAlbum->bindValue(QStringLiteral(":albumId"), albumId);
    noteAlbumsChanged();
    if (!deleteAlbum->exec()) {
        qWarning() << "can't delete record from album table:" << deleteAlbum->lastError().text();
        transaction.rollback();
        return false;
    }

    // Counted after the DELETE, so the removed album no longer takes part: an artist with two
    // albums now shows 1 and stays, one with a single album shows 0 and goes.
    PreparedQuery albums("SELECT COUNT(id) FROM album WHERE album.artistId=:artistId");
    albums->bindValue(QStringLiteral(":artistId"), artistId);
    if (!albums->exec() || !albums->next()) {
        qWarning() << "can't find out how many album link to artist" << artistId << ":" << albums->lastError().text();
        transaction.rollback();
        return false;
    }
    const int albumCount = albums->value(0).toInt(&ok);
    if (!ok) {
        qWarning() << "unexpected value in result record for count:" << albums->lastError().text();
        transaction.rollback();
        return false;
    }
    albums->finish();

    bool artistDeleted = false;
    if (albumCount == 0) {
        PreparedQuery deleteArtist("DELETE FROM artist WHERE id=:artistId");
        deleteArtist->bindValue(QStringLiteral(":artistId"), artistId);
        if (!deleteArtist->exec()) {
            qWarning() << "can't delete record from artist table:" << deleteArtist->lastError().text();
            transaction.rollback();
            return false;
        }
        artistDeleted = true;
    }
    QPointer<Database> self(this);
    // Only ids are captured, as the rows are gone when the callback runs. Listeners hear of the
    // album before its artist.
    Transaction::whenCommitted([self, albumId, artistId, artistDeleted] {
        if (!self) return;
        emit self->albumRemoved(albumId);
        if (artistDeleted) emit self->artistRemoved(artistId);
    });
    return transaction.commit();
}

// Stricter than checkOrphanedAlbumWithId(), which does the deleting: an album that still has
// tracks is a failure here, while the other function leaves it in place and returns true.
bool Database::removeAlbum(int albumId) {
    // An album is removed only when no track refers to it any more; its
    // artist goes with it when it has no other album.
    Transaction transaction;
    PreparedQuery count("SELECT COUNT(id) FROM track WHERE albumId=:albumId");
    count->bindValue(QStringLiteral(":albumId"), albumId);
    if (!count->exec() || !count->next()) {
        qWarning() << "removeAlbum"
                   << "can't count the tracks of album" << albumId << ":" << count->lastError().text();
        transaction.rollback();
        return false;
    }
    if (count->value(0).toInt() != 0) {
        qWarning() << "removeAlbum"
                   << "album" << albumId << "still has tracks";
        transaction.rollback();
        return false;
    }
    count->finish();
    if (!checkOrphanedAlbumWithId(albumId)) {
        transaction.rollback();
        return false;
    }
    return transaction.commit();
}

// ---------------------------------------------------------------------------
// Clean-up

namespace {

// Both libraries share the track, album and artist tables: either clean-up
// empties them whole before its own library table.
QList<QPair<QString, QString>> cleanUpSteps(const QList<QPair<QString, QString>>& ownTables) {
    QList<QPair<QString, QString>> steps = {
        {QStringLiteral("DELETE FROM track"), QStringLiteral("can't clean 'track' table:")},
        {QStringLiteral("DELETE FROM album"), QStringLiteral("can't clean 'album' table:")},
        {QStringLiteral("DELETE FROM artist"), QStringLiteral("can't clean 'artist' table:")},
    };
    // The library's own tables follow the shared ones, and runSteps() keeps this order.
    return steps + ownTables;
}

}  // namespace

bool Database::cleanLabelerLibrary() {
    Transaction transaction;
    // All album rows are about to go. The clean-up sends no albumRemoved() or artistRemoved() for
    // them, so this counter is the only notice given here.
    noteAlbumsChanged();
    const bool ok =
        runSteps("cleanLabelerLibrary", cleanUpSteps({{QStringLiteral("DELETE FROM labelerlibrary"),
                                                       QStringLiteral("can't clean 'labelerlibrary' table:")}}));
    // The commit is called whatever the steps gave, but the result is true only when both worked.
    const bool stored = transaction.commit();
    return ok && stored;
}

// Works like cleanLabelerLibrary() and empties the schedule as well. The lower-case table names
// match because SQLite ignores case in them.
bool Database::cleanDjLibrary() {
    Transaction transaction;
    noteAlbumsChanged();
    const bool ok = runSteps(
        "cleanDjLibrary",
        cleanUpSteps({{QStringLiteral("DELETE FROM djlibrary"), QStringLiteral("can't clean 'djlibrary' table:")},
                      {QStringLiteral("DELETE FROM djschedule"), QStringLiteral("can't clean 'djschedule' table:")}}));
    const bool stored = transaction.commit();
    return ok && stored;
}

}  // namespace OVD
