/*
 * Lets start() succeed with a warning though no engine runs; each mix request then gets
 * EngineMissing and no content, so the lack shows in the mix result.
 */
#include "daemon/DjEngine.h"

#include <QDebug>

namespace OVD {

bool MissingDjEngine::start(const QString&) {
    qWarning() << "DjEngine"
               << "this build has no engine facade: DJ tracks are not analysed and playlists are not generated";
    return true;
}

DjMix MissingDjEngine::createMixForDj(const DjMixRequest& request) {
    qWarning() << "createMixForDj"
               << "can't create a mix for dj" << request.djName << ": this build has no engine facade";
    return DjMix{DjMix::EngineMissing, {}};
}

}  // namespace OVD
