// The mix of a DJ through the engine facade.
#include "daemon/FacadeDjEngine.h"

#include <QDebug>

namespace OVD {

DjMix FacadeDjEngine::createMixForDj(const DjMixRequest& request) {
    qWarning() << "createMixForDj"
               << "can't create a mix for dj" << request.djName
               << ": this build's engine facade loads no DJs and makes no mixes";
    return DjMix{DjMix::EngineMissing, {}};
}

}  // namespace OVD
