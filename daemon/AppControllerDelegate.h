#pragma once

#include <QString>

namespace OVD {

class IdentificationThread;
class Track;

// What differs between the daemon's roles: the message socket, the worker,
// the owner mark of new tracks and the role's library tables, settings and
// engine cache file. The controller owns its delegate.
class AppControllerDelegate {
public:
    virtual ~AppControllerDelegate() = default;

    virtual QString serverSocketName() const = 0;
    // A new worker, not started, without parent; the caller owns it.
    virtual IdentificationThread* createIdentificationThread() const = 0;
    virtual void setTrackOwner(Track* track) const = 0;
    // Forgets the role's library so that a new one can be sent.
    virtual bool cleanDatabase(const QString& path, const QString& name, const QString& type) = 0;
    // Records whether the front end has sent the whole library.
    virtual bool completeDatabase(bool complete) = 0;
};

}  // namespace OVD
