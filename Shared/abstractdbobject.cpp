#include "Shared/abstractdbobject.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

namespace OVD {

namespace {

// Holds an object's lock and records the holding thread.
class ObjectLock {
public:
    ObjectLock(QMutex& mutex, std::atomic<Qt::HANDLE>& owner) : m_mutex(mutex), m_owner(owner) {
        m_mutex.lock();
        m_owner.store(QThread::currentThreadId());
    }
    ~ObjectLock() {
        m_owner.store(nullptr);
        m_mutex.unlock();
    }

private:
    QMutex& m_mutex;
    std::atomic<Qt::HANDLE>& m_owner;
};

}  // namespace

AbstractDBObject::AbstractDBObject() = default;

AbstractDBObject::~AbstractDBObject() {
    if (m_modified) qDebug("Modified AbstractDBObject is being destroyed: %p", static_cast<void*>(this));
}

bool AbstractDBObject::lockedByCurrentThread() const { return m_lockOwner.load() == QThread::currentThreadId(); }

bool AbstractDBObject::lazyLoad() const {
    // Inside load/save/remove of this thread the values in memory are what
    // the operation works on: reloading there would block on our own lock.
    if (lockedByCurrentThread()) return false;
    return const_cast<AbstractDBObject*>(this)->load();
}

QVariant AbstractDBObject::value(const QString& name, bool* loadResult) const {
    bool loaded = false;
    if (!m_loaded && objectId() != 0) loaded = lazyLoad();
    if (loadResult) *loadResult = loaded;
    return m_values.value(name);
}

void AbstractDBObject::setValue(const QString& name, const QVariant& value) {
    const auto it = m_values.constFind(name);
    const QVariant old = it == m_values.constEnd() ? QVariant() : it.value();
    const bool same = old.isValid() == value.isValid() && old.isNull() == value.isNull() && old == value;
    m_values.insert(name, value);
    if (!same) m_modified = true;
}

bool AbstractDBObject::load() {
    ObjectLock lock(m_lock, m_lockOwner);
    if (!loadFromDb()) return false;
    m_loaded = true;
    m_modified = false;
    return true;
}

bool AbstractDBObject::save() {
    ObjectLock lock(m_lock, m_lockOwner);
    if (objectId() != 0) {
        if (!m_modified) {
            qWarning() << "attempting to commit unmodified object";
            return true;
        }
        if (!m_loaded) {
            // The row was never read: read it now, so the update writes the
            // stored columns back instead of empty ones, then lay the
            // changes made since on top of it.
            const QMap<QString, QVariant> changes = m_values;
            if (!loadFromDb()) {
                qWarning() << "save"
                           << "can't read the row before updating it, id" << objectId();
                return false;
            }
            for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) m_values.insert(it.key(), it.value());
            m_loaded = true;
        }
        if (!commitToDb()) return false;
        m_modified = false;
        return true;
    }
    if (!insertToDb()) return false;
    m_loaded = true;
    m_modified = false;
    return true;
}

bool AbstractDBObject::remove() {
    ObjectLock lock(m_lock, m_lockOwner);
    if (!removeFromDb()) return false;
    m_loaded = false;
    m_modified = false;
    m_values.clear();
    return true;
}

}  // namespace OVD
