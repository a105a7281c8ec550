// Filling the track library the way the controller adds files (path look-up,
// album and artist find-or-create, insert, commit), one transaction per track
// and many tracks inside one outer transaction, then working through the
// tracks by state the way the DJ thread's first pass does (25 at a time, each
// moved on to the next state and saved).
//
// Each figure stands beside its floor, measured in the same run: a program on
// raw sqlite3 that runs the same statements on the same schema, indexes and
// settings, each statement prepared once. The time per track should stay
// flat from 10 000 to 100 000 tracks.
#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"
#include "Shared/ovdtransaction.h"

#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drops each Qt message, so that log output adds no cost to the timed loops while this handler is
// installed.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The steady clock never steps back, so a change of the system time can't distort or negate a
// measured span.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Integer division nests the names: track 1234 lies in artist12/album123. Ten tracks in a row
// share an album and a hundred share an artist, so most additions find their album already there.
// Both stores build their rows from these helpers and so hold the same data.
QString trackPath(int i) {
    return QStringLiteral("/music/artist%1/album%2/track%3.mp3").arg(i / 100).arg(i / 10).arg(i);
}
QString trackTitle(int i) { return QStringLiteral("Track %1").arg(i); }
// Album numbers run on across artists rather than restarting, so an album name belongs to exactly
// one artist: album 123 is always by artist 12.
QString albumName(int i) { return QStringLiteral("Album %1").arg(i / 10); }
QString artistName(int i) { return QStringLiteral("Artist %1").arg(i / 100); }

// The controller's way of adding one file whose tags are known.
bool addTrack(OVD::Database* db, int i) {
    const QString path = trackPath(i);
    // An id of 0 means the path is unknown. A path already stored gives false, which the
    // benchmarks report as a failed insert.
    if (db->trackIdFromPath(path) != 0) return false;
    std::unique_ptr<OVD::Track> track(db->createTrackObject());
    track->setPath(path);
    track->setTitle(trackTitle(i));
    track->setAlbumAndArtist(albumName(i), artistName(i));
    track->setGenre(QStringLiteral("Rock"));
    // Track 1234 gets number 5, year 1994 and play count 2. RawStore::addTrack repeats these
    // formulas, and the two must stay in step for the comparison to hold.
    track->setTrackNumber(i % 10 + 1);
    track->setYear(1990 + i % 30);
    track->setPlayCount(i % 7);
    // The later pass asks for tracks that are in this state and owned by the DJ, so this call and
    // setOwnedByDj decide whether it finds the track at all.
    track->setState(OVD::Track::New);
    track->setOrxStatus(0);
    track->setOwnedByDj(true);
    return track->save();
}

// ---------------------------------------------------------------------------
// The floor: the same statements on raw sqlite3.

class RawStore {
public:
    // The order matters: the tables must exist before the statements are prepared, because SQLite
    // resolves table and column names while compiling a statement. All of this happens before the
    // callers start their clocks.
    explicit RawStore(const std::string& path) {
        sqlite3_open(path.c_str(), &m_db);
        // In WAL mode with synchronous=NORMAL, SQLite syncs at checkpoints rather than at each
        // commit. This keeps the cost of one transaction per track from being mainly that of disk
        // syncs.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        // The two library tables hold nothing but track ids: a track belongs to a library when its
        // id has a row there. The indexes are created on empty tables, so each later insert also
        // pays for keeping them up to date.
        const char* const schema[] = {
            "CREATE TABLE track (id INTEGER PRIMARY KEY, path VARCHAR(512), albumId INTEGER NOT NULL, "
            "title VARCHAR(256), genre VARCHAR(64), trackNumber INTEGER, year INTEGER, comment VARCHAR(64), "
            "trackState INTEGER, playCount INTEGER, lastPlayDate DATE, mixable INTEGER DEFAULT 0, "
            "orxStatus INTEGER DEFAULT 0)",
            "CREATE TABLE album (id INTEGER PRIMARY KEY, album VARCHAR(64), artistId INTEGER)",
            "CREATE TABLE artist (id INTEGER PRIMARY KEY, artist VARCHAR(64))",
            "CREATE TABLE labelerLibrary (trackId INTEGER PRIMARY KEY)",
            "CREATE TABLE djLibrary (trackId INTEGER PRIMARY KEY)",
            "CREATE INDEX trackPathIndex ON track (path)",
            "CREATE INDEX trackStateIndex ON track (trackState)",
            "CREATE INDEX trackAlbumIndex ON track (albumId)",
            "CREATE INDEX albumNameIndex ON album (album, artistId)",
            "CREATE INDEX albumArtistIndex ON album (artistId)",
            "CREATE INDEX artistNameIndex ON artist (artist)",
        };
        for (const char* statement : schema) exec(statement);
        m_trackByPath = prepare("SELECT id FROM track WHERE path=?");
        // Although this is a LEFT JOIN, the test on artist.artist drops albums without a matching
        // artist, since a comparison with NULL is not true.
        m_albumByName = prepare(
            "SELECT album.id FROM album LEFT JOIN artist ON album.artistId=artist.id "
            "WHERE album.album=? AND artist.artist=?");
        m_artistByName = prepare("SELECT id FROM artist WHERE artist=?");
        // A NULL id lets SQLite assign the next INTEGER PRIMARY KEY, which insert() then reads
        // back.
        m_insertArtist = prepare("INSERT INTO artist (id, artist) VALUES (NULL, ?)");
        m_insertAlbum = prepare("INSERT INTO album (id, artistId, album) VALUES (NULL, ?, ?)");
        m_insertTrack = prepare(
            "INSERT INTO track (id, path, albumId, title, genre, trackNumber, year, comment, trackState, playCount, "
            "lastPlayDate, mixable, orxStatus) VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        m_insertDj = prepare("INSERT INTO djLibrary (trackId) VALUES (?)");
        m_deleteLabeler = prepare("DELETE FROM labelerLibrary WHERE trackId=?");
        m_idsByState =
            prepare("SELECT track.id FROM track INNER JOIN djLibrary ON track.id=djLibrary.trackId WHERE trackState=?");
        // workThroughByState reads these columns by position: artist.artist is 13, album.album is
        // 14, and the last is 16. A change to the list must be carried over to the indexes and the
        // column count there.
        m_loadTrack = prepare(
            "SELECT track.id, path, albumId, title, genre, trackNumber, year, comment, trackState, playCount, "
            "lastPlayDate, mixable, orxStatus, artist.artist, album.album, labelerLibrary.trackId, djLibrary.trackId "
            "FROM track LEFT JOIN album ON track.albumId=album.id LEFT JOIN artist ON album.artistId=artist.id "
            "LEFT JOIN labelerLibrary ON track.id=labelerLibrary.trackId "
            "LEFT JOIN djLibrary ON track.id=djLibrary.trackId WHERE track.id=?");
        // The twelve new values take parameters 1 to 12 and the row's id comes last, as parameter
        // 13.
        m_updateTrack = prepare(
            "UPDATE track SET path=?, albumId=?, title=?, genre=?, trackNumber=?, year=?, comment=?, trackState=?, "
            "playCount=?, lastPlayDate=?, mixable=?, orxStatus=? WHERE id=?");
        m_begin = prepare("BEGIN");
        m_commit = prepare("COMMIT");
    }
    // Statements are finalised first because sqlite3_close refuses to close a connection that
    // still has open ones.
    ~RawStore() {
        for (sqlite3_stmt* statement : m_statements) sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    void begin() { step(m_begin); }
    void commit() { step(m_commit); }

    // Pass false for ownTransaction when the caller has already called begin(), as SQLite doesn't
    // allow a BEGIN inside an open transaction. The path and album look-ups run before the track's
    // own transaction starts.
    bool addTrack(int i, bool ownTransaction) {
        const std::string path = trackPath(i).toStdString();
        const std::string album = albumName(i).toStdString();
        const std::string artist = artistName(i).toStdString();
        if (idOf(m_trackByPath, {path}) != 0) return false;
        int albumId = idOf(m_albumByName, {album, artist});
        if (ownTransaction) begin();
        // The artist is looked up only when the album is missing, as a found album already leads
        // to its artist. Track 0 inserts both, tracks 1 to 9 find the album, track 10 adds an
        // album for the known artist, and track 100 adds a new artist as well.
        if (albumId == 0) {
            int artistId = idOf(m_artistByName, {artist});
            if (artistId == 0) artistId = insert(m_insertArtist, [&] { text(m_insertArtist, 1, artist); });
            albumId = insert(m_insertAlbum, [&] {
                sqlite3_bind_int(m_insertAlbum, 1, artistId);
                text(m_insertAlbum, 2, album);
            });
        }
        const std::string title = trackTitle(i).toStdString();
        const int id = insert(m_insertTrack, [&] {
            text(m_insertTrack, 1, path);
            sqlite3_bind_int(m_insertTrack, 2, albumId);
            text(m_insertTrack, 3, title);
            text(m_insertTrack, 4, "Rock");
            sqlite3_bind_int(m_insertTrack, 5, i % 10 + 1);
            sqlite3_bind_int(m_insertTrack, 6, 1990 + i % 30);
            text(m_insertTrack, 7, "");
            // State 0 is what workThroughByState selects, so a new row is waiting for that pass.
            sqlite3_bind_int(m_insertTrack, 8, 0);
            sqlite3_bind_int(m_insertTrack, 9, i % 7);
            sqlite3_bind_null(m_insertTrack, 10);
            sqlite3_bind_int(m_insertTrack, 11, 0);
            sqlite3_bind_int(m_insertTrack, 12, 0);
        });
        // Without this row the track would be missing from the pass by state, whose query joins
        // djLibrary.
        insert(m_insertDj, [&] { sqlite3_bind_int(m_insertDj, 1, id); });
        // Nothing in this class fills labelerLibrary, so no row is deleted here, but the statement
        // still runs and its cost is part of the floor.
        sqlite3_bind_int(m_deleteLabeler, 1, id);
        step(m_deleteLabeler);
        if (ownTransaction) commit();
        return id != 0;
    }

    // The DJ thread's first pass: 25 ids of state 0 at a time, each row
    // loaded, its album looked up and the row updated in a transaction.
    int workThroughByState() {
        int processed = 0;
        // Each round runs the query afresh. The updates below move the rows out of state 0, so 60
        // tracks come as 25, 25 and 10, and a fourth, empty round ends the loop.
        for (;;) {
            std::vector<int> ids;
            sqlite3_bind_int(m_idsByState, 1, 0);
            // The size is tested before the step, so no 26th row is fetched just to be thrown
            // away.
            while (ids.size() < 25 && sqlite3_step(m_idsByState) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int(m_idsByState, 0));
            // Ends the read before the updates change the very index it may be walking, and makes
            // the statement ready for the next round's bind.
            sqlite3_reset(m_idsByState);
            if (ids.empty()) return processed;
            for (int id : ids) {
                sqlite3_bind_int(m_loadTrack, 1, id);
                if (sqlite3_step(m_loadTrack) != SQLITE_ROW) return processed;
                std::vector<std::string> columns;
                for (int c = 0; c < 17; ++c) {
                    const auto* value = sqlite3_column_text(m_loadTrack, c);
                    // SQLite returns a null pointer for an SQL NULL, such as lastPlayDate here,
                    // and it becomes an empty string. The text is copied because the pointer is
                    // valid only until the statement is stepped or reset.
                    columns.emplace_back(value ? reinterpret_cast<const char*>(value) : "");
                }
                sqlite3_reset(m_loadTrack);
                // Album first, then artist, to match the order of the parameters in the query.
                const int albumId = idOf(m_albumByName, {columns[14], columns[13]});
                begin();
                sqlite3_stmt* u = m_updateTrack;
                text(u, 1, columns[1]);
                sqlite3_bind_int(u, 2, albumId);
                text(u, 3, columns[3]);
                text(u, 4, columns[4]);
                // The numbers were read as text and are turned back here. std::stoi throws on an
                // empty string, so these columns must not be NULL; addTrack fills them for each
                // row.
                sqlite3_bind_int(u, 5, std::stoi(columns[5]));
                sqlite3_bind_int(u, 6, std::stoi(columns[6]));
                text(u, 7, columns[7]);
                // This moves the row out of state 0. If it stayed there, the outer loop would
                // fetch the same rows for ever.
                sqlite3_bind_int(u, 8, 1);
                sqlite3_bind_int(u, 9, std::stoi(columns[9]));
                sqlite3_bind_null(u, 10);
                sqlite3_bind_int(u, 11, 1);
                sqlite3_bind_int(u, 12, 1);
                sqlite3_bind_int(u, 13, id);
                step(u);
                commit();
                ++processed;
            }
        }
    }

private:
    void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // Each statement is also recorded in m_statements, through which the destructor finalises it;
    // the named members are plain copies of the same pointers.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        m_statements.push_back(statement);
        return statement;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy. That is needed because some callers pass a
    // literal such as "Rock", whose temporary string is gone before the statement is stepped.
    static void text(sqlite3_stmt* statement, int index, const std::string& value) {
        sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    // The reset lets the statement be bound and run again. It doesn't clear the bound values, so
    // the next use must bind each parameter anew.
    static void step(sqlite3_stmt* statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    // Returns the first column of the first row, or 0 when there is none; ids assigned by SQLite
    // start at 1 in an empty table, so the two can't be confused. SQLite counts parameters from 1,
    // hence i + 1.
    static int idOf(sqlite3_stmt* statement, const std::vector<std::string>& values) {
        for (size_t i = 0; i < values.size(); ++i) text(statement, static_cast<int>(i + 1), values[i]);
        const int id = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
        sqlite3_reset(statement);
        return id;
    }
    template <typename Bind>
    int insert(sqlite3_stmt* statement, Bind bind) {
        bind();
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        // The last row id belongs to the connection and keeps its old value when an insert fails,
        // so it is read only after success.
        return ok ? static_cast<int>(sqlite3_last_insert_rowid(m_db)) : 0;
    }

    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
    sqlite3_stmt *m_trackByPath, *m_albumByName, *m_artistByName, *m_insertArtist, *m_insertAlbum, *m_insertTrack,
        *m_insertDj, *m_deleteLabeler, *m_idsByState, *m_loadTrack, *m_updateTrack, *m_begin, *m_commit;
};

// Turns total seconds into microseconds per track: 2 s against a floor of 1 s over 10 000 tracks
// gives 200, 100 and a ratio of 2. A floor of zero gives a ratio of 0 rather than a division by
// zero.
void setRatio(benchmark::State& state, const char* name, double seconds, double floorSeconds, double perItems) {
    const std::string base = name;
    state.counters[base + "_us"] = seconds / perItems * 1e6;
    state.counters[base + "_floor_us"] = floorSeconds / perItems * 1e6;
    state.counters[base + "_ratio"] = floorSeconds > 0 ? seconds / floorSeconds : 0;
}

// One transaction per track, then the first pass by state.
void BM_AddTracksThenWorkThroughThemByState(benchmark::State& state) {
    qInstallMessageHandler(quiet);
    const int count = static_cast<int>(state.range(0));
    double insertSeconds = 0, passSeconds = 0, rawInsertSeconds = 0, rawPassSeconds = 0;
    for (auto _ : state) {
        // A new directory for each iteration means both databases start empty, and they lie on the
        // same file system.
        QTemporaryDir dir;
        OVD::Database* db = OVD::Database::instance();
        if (!db->open(dir.filePath(QStringLiteral("bench.db")))) {
            state.SkipWithError("can't open the database");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            if (!addTrack(db, i)) {
                state.SkipWithError("insert failed");
                return;
            }
        }
        insertSeconds += secondsSince(start);

        start = std::chrono::steady_clock::now();
        int processed = 0;
        // Always asks for the first 25 tracks still in the New state. Saving a track as Analysed
        // takes it out of the next request, so the loop needs no offset and ends on an empty list.
        for (;;) {
            QList<OVD::Track*> list;
            db->loadListOfTracksWithStateOwnedByDj(OVD::Track::New, 25, list);
            if (list.isEmpty()) break;
            for (OVD::Track* track : list) {
                track->setState(OVD::Track::Analysed);
                track->setOrxStatus(1);
                track->setMixable(true);
                if (!track->save()) {
                    state.SkipWithError("commit failed");
                    qDeleteAll(list);
                    return;
                }
                ++processed;
            }
            // The loaded tracks belong to this loop, which must free each batch before it asks for
            // the next.
            qDeleteAll(list);
        }
        passSeconds += secondsSince(start);
        if (processed != count) state.SkipWithError("not every track was processed");
        OVD::Database::deleteInstance();

        // Built before the clock restarts, so creating the schema and preparing the statements
        // stay out of the floor, just as open() stays out of the store's figure.
        RawStore raw(dir.filePath(QStringLiteral("raw.db")).toStdString());
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) raw.addTrack(i, true);
        rawInsertSeconds += secondsSince(start);
        start = std::chrono::steady_clock::now();
        if (raw.workThroughByState() != count) state.SkipWithError("the floor lost tracks");
        rawPassSeconds += secondsSince(start);
    }
    // The seconds are summed over all iterations, so they are divided by the tracks of all
    // iterations.
    const double tracks = static_cast<double>(state.iterations()) * count;
    setRatio(state, "insert", insertSeconds, rawInsertSeconds, tracks);
    setRatio(state, "by_state", passSeconds, rawPassSeconds, tracks);
    // A null handler brings back Qt's default message output.
    qInstallMessageHandler(nullptr);
}

// Tracks added in batches, each batch inside one outer transaction, as a
// caller adding a whole library can do.
void BM_AddTracksInOuterTransactions(benchmark::State& state) {
    qInstallMessageHandler(quiet);
    const int count = static_cast<int>(state.range(0));
    const int batch = static_cast<int>(state.range(1));
    double seconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        OVD::Database* db = OVD::Database::instance();
        if (!db->open(dir.filePath(QStringLiteral("bench.db")))) {
            state.SkipWithError("can't open the database");
            return;
        }
        int added = 0;
        // Counts the signals to check that adding inside an outer transaction still announces each
        // track once. The lambda holds added by reference, so it must not be called after added
        // goes out of scope.
        QObject::connect(db, &OVD::Database::newTrackAdded, [&added](int) { ++added; });
        auto start = std::chrono::steady_clock::now();
        // With 10 000 tracks and batches of 1000 this makes ten outer transactions. The second
        // test in the inner loop cuts the last batch short when the count isn't a multiple of the
        // batch size.
        for (int first = 0; first < count; first += batch) {
            // Scoped to one batch, so it is gone before the next batch makes its own, and the
            // clock is read only after the last one has ended.
            OVD::Transaction transaction;
            for (int i = first; i < first + batch && i < count; ++i) {
                if (!addTrack(db, i)) {
                    state.SkipWithError("insert failed");
                    return;
                }
            }
        }
        seconds += secondsSince(start);
        if (added != count) state.SkipWithError("a row signal is missing");
        OVD::Database::deleteInstance();

        RawStore raw(dir.filePath(QStringLiteral("raw.db")).toStdString());
        start = std::chrono::steady_clock::now();
        for (int first = 0; first < count; first += batch) {
            raw.begin();
            // Passes false because begin() above has already opened the transaction.
            for (int i = first; i < first + batch && i < count; ++i) raw.addTrack(i, false);
            raw.commit();
        }
        rawSeconds += secondsSince(start);
    }
    setRatio(state, "insert", seconds, rawSeconds, static_cast<double>(state.iterations()) * count);
    qInstallMessageHandler(nullptr);
}

// One iteration each, as a run fills a whole library. The two sizes let the time per track be
// compared as the tables grow.
BENCHMARK(BM_AddTracksThenWorkThroughThemByState)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AddTracksInOuterTransactions)
    ->Args({10000, 1000})
    ->Args({100000, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
