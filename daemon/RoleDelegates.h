#pragma once

#include "daemon/AppControllerDelegate.h"

#include <QString>

namespace OVD {

class GlobalSettingsItem;

// The files, tables, settings and texts of one role.
struct RoleProfile {
    QString socketName;
    QString (*cacheFile)();
    bool (*cleanLibrary)();
    void (*markOwner)(Track* track);
    const GlobalSettingsItem* completeSetting;
    const GlobalSettingsItem* pathSetting;
    const GlobalSettingsItem* nameSetting;
    const GlobalSettingsItem* typeSetting;
    const char* cacheDeleteFailed;
    const char* cleanFailed;
};

// The delegate of both roles, driven by the role's profile; the worker
// comes from the role's own class.
class RoleDelegate : public AppControllerDelegate {
public:
    explicit RoleDelegate(const RoleProfile& profile) : m_profile(profile) {}

    QString serverSocketName() const override { return m_profile.socketName; }
    void setTrackOwner(Track* track) const override;
    bool cleanDatabase(const QString& path, const QString& name, const QString& type) override;
    bool completeDatabase(bool complete) override;

    const RoleProfile& profile() const { return m_profile; }

private:
    RoleProfile m_profile;
};

// The labeler role: identification of new tracks, socket "labelersocket".
class LabelerAppControllerDelegate : public RoleDelegate {
public:
    LabelerAppControllerDelegate();
    IdentificationThread* createIdentificationThread() const override;
};

// The DJ role: analysis and scheduled playlists, socket "djsocket".
class DjAppControllerDelegate : public RoleDelegate {
public:
    DjAppControllerDelegate();
    IdentificationThread* createIdentificationThread() const override;
};

}  // namespace OVD
