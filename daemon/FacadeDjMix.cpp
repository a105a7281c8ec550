// The mix of a DJ through the engine facade: the DJ is loaded from the work
// folder that holds the copy of its file and found by its name; a seed track
// gives a track mix, no seed a mood mix from the DJ's energy.
#include "daemon/FacadeDjEngine.h"

#include "daemon/IdentificationThread.h"
#include "facade/OrxInterface.h"

#include <QDebug>

#include <memory>
#include <vector>

namespace OVD {

const OrxDJ* FacadeDjEngine::djNamed(const std::vector<OrxDJ>& djs, const std::wstring& name, const QByteArray& text) {
    const OrxDJ* named = nullptr;
    const QByteArray wanted = text.trimmed();
    for (const OrxDJ& dj : djs) {
        if (dj.getName() != name) continue;
        if (QByteArray::fromStdString(dj.getXML()).trimmed() == wanted) return &dj;
        if (named == nullptr) named = &dj;
    }
    return named;
}

DjMix FacadeDjEngine::createMixForDj(const DjMixRequest& request) {
    DjMix mix;
    if (!m_facade) {
        qWarning() << "createMixForDj"
                   << "can't create a mix for dj" << request.djName << ": the engine is not started";
        mix.outcome = DjMix::NotRunning;
        return mix;
    }
    m_facade->setDJFolder(stdWStringFromQString(request.workFolder).c_str());
    std::vector<OrxDJ> djs;
    m_facade->getDJs(djs);
    if (djs.empty()) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "Dj file can't be loaded, getDJs failed";
        return mix;
    }
    const auto type = static_cast<LimitType>(request.playlistType);
    const std::unique_ptr<MixConfiguration> configuration(
        createMixConfiguration(type, request.playlistSize, request.artistStyle, request.songStyle,
                               request.restrictToSeedGenres, request.alwaysIncludeSeeds));
    if (!configuration) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't create mix configuration";
        return mix;
    }
    // The facade's texts end at their first NUL.
    const OrxDJ* dj = djNamed(djs, stdWStringFromQString(request.djName).c_str(), request.djText);
    if (dj == nullptr) {
        qWarning() << "generatePlaylistsIfNeeded"
                   << "can't find dj among the ones loaded by music sdk";
        return mix;
    }
    configuration->setDJ(*dj);

    std::vector<OrxTrack> tracks;
    if (!request.seedPath.isEmpty()) {
        const OrxTrack seed = m_facade->getTrack(stdWStringFromQString(request.seedPath).c_str());
        if (!seed.isValid()) {
            qWarning() << "generatePlaylistsIfNeeded"
                       << "OrxInterface::getTrack returned invalid track" << request.seedPath;
            return mix;
        }
        tracks = createTrackMix(m_facade.get(), {seed}, *configuration, nullptr);
    } else {
        tracks = createMoodMix(m_facade.get(), static_cast<double>(request.energy), type, request.playlistSize,
                               request.artistStyle, request.songStyle);
    }
    mix.outcome = DjMix::Made;
    for (const OrxTrack& track : tracks) mix.files << QString::fromStdWString(track.getFile());
    return mix;
}

}  // namespace OVD
