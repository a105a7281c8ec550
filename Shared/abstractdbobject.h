#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

namespace OVD {

// Base of the database's row objects. Keeps the row's column values in
// memory under their column names, loads them lazily and saves them by
// insert or update through the operations of the derived row class.
class AbstractDBObject : public QObject {
    Q_OBJECT
public:
    AbstractDBObject();
    ~AbstractDBObject() override;

    bool isLoaded() const { return m_loaded; }
    bool isModified() const { return m_modified; }
    bool hasDBRecord() const { return objectId() != 0; }

    // The stored value of `name` (invalid when there is none). Loads the row
    // first when the object has a row id and is not loaded; `loadResult`
    // receives that load's result (false when no load was tried).
    QVariant value(const QString& name, bool* loadResult = nullptr) const;
    // Stores a value; the object becomes modified only when it differs from
    // the stored one.
    void setValue(const QString& name, const QVariant& value);

    bool load();
    bool save();
    bool remove();

protected:
    virtual bool loadFromDb() = 0;
    virtual bool commitToDb() = 0;
    virtual bool insertToDb() = 0;
    virtual bool removeFromDb() = 0;

public:
    virtual int objectId() const = 0;

protected:
    const QMap<QString, QVariant>& values() const { return m_values; }

private:
    bool lazyLoad() const;
    bool lockedByCurrentThread() const;

    QMap<QString, QVariant> m_values;
    bool m_loaded = false;
    bool m_modified = false;
    mutable QMutex m_lock;
    // The thread inside load/save/remove, so that a lazy load reached from
    // there neither takes the lock twice nor overwrites pending changes.
    mutable std::atomic<Qt::HANDLE> m_lockOwner{nullptr};
};

}  // namespace OVD
