#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The few values of a DJ definition file that the daemon reads itself (the
// DJ's name, seed, styles, energy, popularity and era), and a short rewrite
// of the file from them. The engine reads the full format.
//
// The file is only read when the object is made (a missing or malformed
// file gives the defaults); it is created or replaced only by save().
class V3Dj : public QObject {
    Q_OBJECT
public:
    explicit V3Dj(const QString& path);

    QString getName() const { return m_name; }
    QString getLastGenerated() const { return m_lastGenerated; }
    bool isEnabled() const { return m_enabled; }
    bool isCanned() const { return m_canned; }
    unsigned int getSeed() const { return m_seed; }
    std::uint8_t getSongStyle() const { return m_songStyle; }
    std::uint8_t getArtistStyle() const { return m_artistStyle; }
    std::int8_t getEnergy() const { return m_energy; }
    std::int8_t getPopularity() const { return m_popularity; }
    std::uint8_t getEra() const { return m_era; }

    void setName(const QString& name) { m_name = name; }
    void setLastGenerated(const QString& text) { m_lastGenerated = text; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setSeed(unsigned int seed) { m_seed = seed; }
    void setSongStyle(std::uint8_t style) { m_songStyle = style; }
    void setArtistStyle(std::uint8_t style) { m_artistStyle = style; }
    void setEnergy(std::uint8_t energy) { m_energy = static_cast<std::int8_t>(energy); }
    void setPopularity(std::uint8_t popularity) { m_popularity = static_cast<std::int8_t>(popularity); }
    void setEra(std::uint8_t era) { m_era = era; }

    // The file's name without its folder; its canonical path (empty when it does not exist).
    QString fileName() const;
    QString canonicalFilePath() const;

    bool remove();
    // Replaces the file's content with the short form of the values.
    bool save();

private:
    QString m_path;
    QString m_lastGenerated;
    QString m_name;
    bool m_enabled = false;
    bool m_canned = false;
    unsigned int m_seed = 0;
    std::uint8_t m_songStyle = 4;
    std::uint8_t m_artistStyle = 100;
    std::int8_t m_energy = 1;
    std::int8_t m_popularity = 1;
    std::uint8_t m_era = 5;
};
