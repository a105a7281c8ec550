#pragma once

#include "Shared/OVDMessageClient.h"

#include <QString>

// The daemon's writer of the host tray application's plug-in API: a client
// end of a message connection that joins the host's plug-in socket (named by
// the argument after "-pipe") and sends menu entries and alerts the way a
// plug-in does. Messages from the host are framed, answered and queued by the
// base class; the host's `hello` gives the connection its plug-in id.
class TolvexinMessageClient : public OVDMessageClient {
    Q_OBJECT
public:
    explicit TolvexinMessageClient(QObject* parent = nullptr);

    // The host pipe name: the argument that follows "-pipe" on the command
    // line, remembered once found; empty while there is none.
    static QString pipeName();

    // Connects to the host's socket; refuses a peer that runs as another user.
    bool connectToServer(QString name) override;

    // Adds a menu item labelled `label` below `parentId` (top level when
    // empty); returns the new item's id.
    QString add(QString label, QString parentId);
    // Replaces the text of the item `itemId`.
    void modify(QString itemId, QString text);
    // Shows an alert with `text`.
    void alert(QString text);

    // The documents the three operations write, with the ids they carry.
    static QString addDocument(const QString& messageId, const QString& pluginId, const QString& itemId,
                               const QString& label, const QString& parentId);
    static QString modifyDocument(const QString& messageId, const QString& pluginId, const QString& itemId,
                                  const QString& text);
    static QString alertDocument(const QString& messageId, const QString& pluginId, const QString& text);
};
