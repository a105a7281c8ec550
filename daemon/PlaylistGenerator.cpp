/*
 * Sets a new writer's creation moment to the present and chooses the concrete writer class from a
 * setting read on each factory call.
 */
#include "daemon/PlaylistGenerator.h"

#include "Shared/globalsettings.h"
#include "daemon/M3uPlaylistGenerator.h"
#include "daemon/PlaylistGeneratorForiTunesOnMac.h"

#include <QDebug>

namespace OVD {

PlaylistGenerator::PlaylistGenerator() : m_creationMoment(QDateTime::currentDateTime()) {}

PlaylistGenerator::~PlaylistGenerator() = default;

void PlaylistGenerator::setCreationDataAndTime(const QDateTime& moment) {
    if (moment.isValid()) m_creationMoment = moment;
}

PlaylistGenerator* PlaylistGenerator::createPlaylistGenerator() {
    // The labeler's library type decides for every caller; the DJ role's own type setting plays no
    // part in the choice.
    const int type = GlobalSettings::valueAsInt(LABELER_LIBRARY_TYPE);
    switch (type) {
        case 0:
            return new PlaylistGeneratorForiTunesOnMac;
        case 1:
            return nullptr;
        case 2:
            return new M3uPlaylistGenerator;
        default:
            qWarning() << "createPlaylistGenerator"
                       << "wrong dj library type specified:" << type;
            return nullptr;
    }
}

}  // namespace OVD
