/*
 * Turns new tracks of the DJ library into analysed ones and due DJ schedules into written
 * playlists, in a loop that lasts until the worker is stopped. A cycle runs the first analysis
 * pass, deletes old playlists, generates what is due, and takes the second pass only if no new
 * track has come in meanwhile. Track states in the database carry the work from pass to pass: New
 * becomes Analysed, Consistent or Failed, and Analysed becomes Consistent or Failed. Two flags,
 * set by the event handlers, cut the sleep between cycles short. One static mutex keeps analysis
 * and playlist generation apart.
 */
#include "daemon/DjThread.h"

#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddir.h"
#include "Shared/ovddjschedule.h"
#include "Shared/ovdtrack.h"
#include "daemon/PlaylistGenerator.h"
#include "daemon/V3Dj.h"
#include "platform/Folders.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPair>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace OVD {

namespace {

// Upper bound of tracks per engine run in the first pass; 60 new tracks are taken as 25, 25 and
// 10. States are saved after each batch, so a stop loses the work of one batch at most.
constexpr int kBatchSize = 25;
constexpr int kProcessingPollMs = 10;
constexpr int kIdlePollMs = 100;
// Tested after each sleep of kIdlePollMs, so an idle worker starts its next cycle after a little
// over 10 seconds.
constexpr qint64 kIdleWaitMs = 10000;

// The state a first-pass track takes from the engine's status of it.
Track::State stateFromEngineStatus(int status) {
    // Analysed is the one result that brings a track back for the second pass. Codes not listed,
    // such as 0 or 1, end as Consistent and are not analysed again.
    switch (status) {
        case 2:
        case -3:
            return Track::Analysed;
        case -4:
        case -2:
        case -1:
            return Track::Failed;
        default:
            return Track::Consistent;
    }
}

}  // namespace

// Static, so it also holds between several DjThread objects. It is not recursive:
// runPassForTracks() and generatePlaylistsIfNeeded() both take it and must not call each other.
QMutex DjThread::s_mutex;

// Only takes ownership; the engine is started later by initOrvanta(), on the worker's own thread.
DjThread::DjThread(std::unique_ptr<DjEngine> engine) : m_engine(std::move(engine)) {}

DjThread::~DjThread() = default;

QString DjThread::orxCacheFilepath() const { return OVDDir::pathToOrxCacheFileForDj(); }

// The running state is announced before the engine is up. When the start fails, run() takes the
// announcement back and skips cleanupOrvanta().
bool DjThread::initOrvanta() {
    emit stateChanged(true);
    setStatus(Initializing, 0, QString());
    return m_engine->start(orxCacheFilepath());
}

// Terminated comes last, after the engine is down, so whoever sees that status can count on
// shutdown() having returned.
void DjThread::cleanupOrvanta() {
    setStatus(Exiting, 0, QString());
    m_engine->shutdown();
    emit stateChanged(false);
    setStatus(Terminated, 0, QString());
}

// Called from the thread that asks for the stop. A call that comes just before the engine begins
// processing may find nothing to end; the polling loop in doProcessing() covers that case.
void DjThread::interruptWork() { m_engine->stop(); }

// The id is not needed: the next cycle asks the database which schedules are due.
void DjThread::handleNewDjAdded(int) { m_scheduleFlag = true; }

void DjThread::handleDjSchedulerUpdated() { m_scheduleFlag = true; }

void DjThread::threadProc() {
    while (m_running) {
        // Cleared before the pass loads its tracks. A track added while the pass runs sets the
        // flag again and so is not slept over; clearing it afterwards would lose that notice.
        m_newWork = false;
        runFirstPass();
        // Cleared before generation for the same reason: a schedule changed during generation
        // makes the sleep below return at once.
        m_scheduleFlag = false;
        deleteOldPlaylists();
        generatePlaylistsIfNeeded(nullptr);
        // The second pass is put off while new tracks wait. The sleep then ends immediately and
        // the next cycle begins with those tracks.
        if (m_running && !m_newWork) runSecondPass();
        setStatus(Sleeping, 0, QString());
        sleepUntilWorkOrTimeout();
    }
}

// A failed save is logged and not announced, yet gives true, so one bad track does not keep the
// rest of the batch from being saved.
bool DjThread::saveAndAnnounce(Track* track) {
    if (!track->save()) {
        qWarning() << "threadProc"
                   << "can't save track" << track->id();
        return true;
    }
    emit trackIdentified(track->id(), track->state(), track->mixable());
    if (!m_running) {
        qDebug() << "threadProc"
                 << "cancel request arrived";
        return false;
    }
    return true;
}

void DjThread::runFirstPass() {
    // A track whose save fails stays new; it is not taken again in this pass,
    // so such a track cannot keep the pass going for ever.
    QSet<int> handled;
    while (m_running) {
        QList<Track*> list;
        Database::instance()->loadListOfTracksWithStateOwnedByDj(Track::New, kBatchSize, list);
        // Deletes the tracks still in the list on every way out of the block. It points to the
        // list itself, so it sees the list as removeIf() leaves it.
        const std::unique_ptr<QList<Track*>, void (*)(QList<Track*>*)> owner(&list,
                                                                             [](QList<Track*>* l) { qDeleteAll(*l); });
        list.removeIf([&](Track* track) {
            if (!handled.contains(track->id())) return false;
            // A track taken out of the list is out of the owner's reach, so it is deleted here.
            delete track;
            return true;
        });
        if (list.isEmpty()) return;
        for (Track* track : std::as_const(list)) handled.insert(track->id());

        // The failures belong to one engine run; ids left from the batch before must not count
        // here.
        m_failedTracks.clear();
        runPassForTracks(1, list);
        for (Track* track : std::as_const(list)) {
            // The failure list goes first, because a track the engine gave no result for still
            // carries its earlier status.
            track->setState(m_failedTracks.contains(track->id()) ? Track::Failed
                                                                 : stateFromEngineStatus(track->orxStatus()));
            if (!saveAndAnnounce(track)) return;
        }
    }
}

void DjThread::runSecondPass() {
    QList<Track*> list;
    // Takes the tracks the first pass left as Analysed, including those from earlier runs of the
    // daemon.
    Database::instance()->loadListOfTracksWithStateOwnedByDj(Track::Analysed, -1, list);
    const std::unique_ptr<QList<Track*>, void (*)(QList<Track*>*)> owner(&list,
                                                                         [](QList<Track*>* l) { qDeleteAll(*l); });
    if (list.isEmpty()) return;
    m_failedTracks.clear();
    runPassForTracks(2, list);
    for (Track* track : std::as_const(list)) {
        // The engine's status is not looked at here: whether the track can be mixed decides alone.
        // Neither result is Analysed, so a saved track does not come back to this pass.
        const bool mixable = track->mixable() && !m_failedTracks.contains(track->id());
        track->setState(mixable ? Track::Consistent : Track::Failed);
        if (!saveAndAnnounce(track)) return;
    }
}

// Leaves its results in the Track objects and in m_failedTracks; setting the state and saving are
// up to the caller. True means the engine ran, not that every track succeeded.
bool DjThread::runPassForTracks(int pass, const QList<Track*>& tracks) {
    QMutexLocker lock(&s_mutex);
    for (Track* track : tracks) {
        // Only tracks unknown to the engine are added; adding is not needed for those it knows
        // from its cache or from pass 1.
        if (m_engine->hasTrack(track->path())) continue;
        if (!m_engine->add(track->path())) {
            qWarning() << "runPassForTracks"
                       << "Analysis failed for track" << track->path() << "because m_orx->add() failed";
            m_failedTracks.append(track->id());
        }
    }
    if (!doProcessing(pass == 1)) {
        qWarning() << "runPassForTracks"
                   << "Couldn't process" << tracks.size() << "tracks";
        // Nothing was analysed: no track of the batch may pass as analysed.
        for (Track* track : tracks) m_failedTracks.append(track->id());
        return false;
    }
    for (Track* track : tracks) {
        int status = 0;
        bool mixable = false;
        if (m_engine->trackResult(track->path(), &status, &mixable)) {
            track->setOrxStatus(status);
            // Read back after processing has ended, and held in memory until the caller saves the
            // track.
            track->setMixable(mixable);
        } else if (!m_failedTracks.contains(track->id())) {
            qWarning() << "runPassForTracks"
                       << "OrxInterface::getTrack() returned invalid track";
            m_failedTracks.append(track->id());
        }
    }
    return true;
}

// Blocks until the engine is idle again. True means that a run was started and has ended, also
// when a stop ended it early.
bool DjThread::doProcessing(bool firstPass) {
    if (m_engine->isProcessing()) {
        qWarning() << "doProcessing"
                   << "Can't start processing: it is already running";
        return false;
    }
    setStatus(firstPass ? Pass1 : Pass2, 0, QString());
    QElapsedTimer timer;
    timer.start();
    if (!m_engine->startProcessing(firstPass)) {
        qWarning() << "doProcessing"
                   << "Can't start processing";
        return false;
    }
    // Lets the engine be asked to stop once only, while the loop goes on waiting for it to become
    // idle. Returning earlier would flush the cache with processing still under way.
    bool stopAsked = false;
    while (m_engine->isProcessing()) {
        // A stop of the worker ends the engine's run too, so the thread can end.
        if (!m_running && !stopAsked) {
            m_engine->stop();
            stopAsked = true;
        }
        msleep(kProcessingPollMs);
    }
    m_engine->flush();
    qWarning() << "doProcessing" << (firstPass ? "Pass 1" : "Pass 2") << "analysis complete;"
               << "time spent:" << timer.elapsed() / 1000 << "second(s)";
    return true;
}

void DjThread::deleteOldPlaylists() {
    const std::unique_ptr<PlaylistGenerator> writer(PlaylistGenerator::createPlaylistGenerator());
    if (!writer) {
        qWarning() << "deleteOldPlaylists"
                   << "Can't create playlist generator";
        return;
    }
    const int days = GlobalSettings::valueAsInt(PLAYLIST_DISCARD_AFTER);
    // Zero or a negative number deletes nothing and is logged as a wrong setting.
    if (days > 0)
        writer->deletePlaylistsOlderThanDays(days);
    else
        qWarning() << "deleteOldPlaylists"
                   << "Wrong PLAYLIST_DISCARD_AFTER setting:" << days;
}

// The due time is the one nextScheduledDj() handed out. Storing it as the next run makes the
// schedule come up again in a later cycle.
void DjThread::keepDue(DjSchedule& schedule, const QDateTime& due) {
    schedule.setNextRun(due);
    if (!schedule.save())
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't keep dj" << schedule.id() << "due on" << due.toString(Qt::ISODate);
}

void DjThread::generatePlaylistsIfNeeded(int* generated) {
    QMutexLocker lock(&s_mutex);
    // Taken once for the whole cycle, so a schedule that falls due while playlists are being made
    // waits for the next cycle.
    const QDateTime now = QDateTime::currentDateTime();
    int count = 0;
    // A schedule whose move to its next run was not stored would come back
    // with the same due time for ever; the cycle ends there instead.
    QSet<QPair<int, QDateTime>> taken;
    for (;;) {
        QDateTime due;
        const std::unique_ptr<DjSchedule> schedule(DjSchedule::nextScheduledDj(now, &due));
        if (!schedule) break;
        // The pair is compared, not the id alone: DJ 7 due on Monday and again on Tuesday gets
        // both playlists, while a second DJ 7 due on Monday ends the cycle.
        if (taken.contains({schedule->id(), due})) {
            qWarning() << "generatePlaylistsIfNeeded"
                       << "dj" << schedule->id() << "is due again on" << due.toString(Qt::ISODate)
                       << "; its next run was not stored";
            break;
        }
        taken.insert({schedule->id(), due});
        if (generatePlaylistFor(*schedule, due, &count) == Cycle::End) break;
    }
    if (generated) *generated = count;
}

// Next goes on to the following due schedule, End closes the cycle and leaves the others for a
// later one. The count rises only once a playlist is written.
DjThread::Cycle DjThread::generatePlaylistFor(DjSchedule& schedule, const QDateTime& due, int* count) {
    // A schedule taken but not handled keeps its due time, so its playlist
    // is made in the next cycle rather than lost.
    if (m_newWork) {
        qDebug() << "generatePlaylistsIfNeeded"
                 << "new track is waiting for identification";
        keepDue(schedule, due);
        return Cycle::End;
    }
    if (!m_running) {
        qDebug() << "generatePlaylistsIfNeeded"
                 << "cancel request arrived";
        keepDue(schedule, due);
        return Cycle::End;
    }
    // With automatic generation off, a schedule without forced creation is passed over and its due
    // time is not put back.
    if (!GlobalSettings::valueAsBool(PLAYLIST_AUTO_GENERATE) && !schedule.forceCreation()) return Cycle::Next;

    const QString djPath = schedule.pathToDjFile();
    setStatus(GeneratingPlaylist, schedule.id(), djPath);

    // A private folder of this process, removed (without following links) when the handling ends.
    const QString temporary = QString::fromStdString(platform::temporaryFolder());
    // The engine loads the DJs of a whole folder, so the copy gets a folder of its own. The object
    // must outlive createMixForDj(), since its destructor removes the folder.
    QTemporaryDir work((temporary.isEmpty() ? QDir::tempPath() : temporary) + QStringLiteral("/OVD-XXXXXX"));
    if (!work.isValid()) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't create" << work.path() << "directory";
        return Cycle::End;
    }
    const QFileInfo djFile(djPath);
    if (!djFile.isFile()) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "dj file" << djPath << "does not exist";
        return Cycle::End;
    }
    const QString copyPath = work.filePath(djFile.fileName());
    if (!QFile::copy(djPath, copyPath)) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't create temp copy of dj file";
        return Cycle::End;
    }
    const QFileInfo copy(copyPath);
    if (!copy.exists()) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "dj file" << copyPath << "does not exist";
        return Cycle::End;
    }
    // QFile::copy() carries the permissions over, so a DJ file that is read-only can be turned
    // away here.
    if (!copy.isReadable() || !copy.isWritable()) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "we must have RW access for dj file" << copyPath;
        return Cycle::End;
    }

    const V3Dj dj(copyPath);
    DjMixRequest request;
    request.workFolder = work.path();
    request.djName = dj.getName();
    // If the copy cannot be opened the text stays empty, and the engine then picks the first DJ of
    // that name.
    if (QFile text(copyPath); text.open(QIODevice::ReadOnly)) request.djText = text.readAll();
    request.playlistType = GlobalSettings::valueAsInt(PLAYLIST_TYPE);
    request.playlistSize = GlobalSettings::valueAsInt(PLAYLIST_SIZE);
    request.restrictToSeedGenres = GlobalSettings::valueAsBool(PLAYLIST_RESTRICT_TO_SEED_GENRES);
    request.alwaysIncludeSeeds = GlobalSettings::valueAsBool(PLAYLIST_ALWAYS_INCLUDE_SEEDS);
    request.artistStyle = dj.getArtistStyle();
    request.songStyle = dj.getSongStyle();
    request.energy = dj.getEnergy();
    qDebug() << "generatePlaylistsIfNeeded"
             << "loading DJs from" << work.path();
    // Seed 0 means no seed track: seedPath stays empty and the engine makes a mood mix from the
    // energy.
    if (const unsigned int seed = dj.getSeed(); seed > 0) {
        const std::unique_ptr<Track> track(Database::instance()->loadTrackFromDB(static_cast<int>(seed)));
        if (!track) {
            qWarning() << "generatePlaylistsIfNeeded"
                       << "can't load track with id" << seed;
            return Cycle::End;
        }
        request.seedPath = track->path();
    }

    const DjMix mix = m_engine->createMixForDj(request);
    // Of the engine's outcomes only this one puts the due time back; after Failed the cycle ends
    // without it.
    if (mix.outcome == DjMix::NotRunning) {
        keepDue(schedule, due);
        return Cycle::End;
    }
    if (mix.outcome != DjMix::Made) return Cycle::End;
    qDebug() << "generatePlaylistsIfNeeded"
             << "Playlist created, number of tracks:" << mix.files.size();

    const std::unique_ptr<PlaylistGenerator> writer(PlaylistGenerator::createPlaylistGenerator());
    if (!writer) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't create playlist generator";
        return Cycle::Next;
    }
    const QString name = schedule.playlistName();
    // The playlist carries the time it was due, the schedule the time it was made: due at 06:00
    // and made at 09:30, it is dated 06:00 with a last run of 09:30.
    writer->setCreationDataAndTime(due);
    // A playlist that already has this name is replaced, not extended.
    if (writer->exist(name)) writer->remove(name);
    if (!writer->create(name)) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't create playlist with name" << name;
        writer->close();
        return Cycle::End;
    }
    qWarning() << "generatePlaylistsIfNeeded"
               << "Writing playlist" << name;
    for (const QString& file : mix.files) writer->addTrack(file);
    writer->close();
    schedule.setLastRun(QDateTime::currentDateTime());
    schedule.save();
    ++*count;
    emit playlistGenerated(schedule.id());
    return Cycle::Next;
}

void DjThread::sleepUntilWorkOrTimeout() {
    QElapsedTimer timer;
    timer.start();
    // A stop, a new track or a schedule change is noticed within about 100 ms. The timeout sets
    // the schedule flag itself, which ends the loop by its own condition.
    while (m_running && !m_newWork && !m_scheduleFlag) {
        msleep(kIdlePollMs);
        if (timer.elapsed() > kIdleWaitMs) m_scheduleFlag = true;
    }
}

}  // namespace OVD
