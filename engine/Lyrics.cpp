/*
 * Keeps a library-wide index from each word to the songs that use it, and answers word searches
 * and similarity rankings from it. addSong sends a text through LyricsParser, which appends the
 * hits here and leaves the word list and statistics in the song's SongLyrics. removeSong follows
 * that word list back to the hits, so list and index have to change together. The queries count on
 * a song having at most one hit per word. findSimilar ranks songs by the ratings of getProfile,
 * and writeExternal and readExternal carry the index through a record.
 */
#include "engine/Lyrics.h"

#include <algorithm>
#include <unordered_map>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "engine/SongLyrics.h"
#include "foundation/CocoaUtil.h"
#include "foundation/FileUtil.h"

namespace Veltracore {

SongLyrics* lyricsOf(const Song* song) {
    return song == nullptr ? nullptr : static_cast<SongLyrics*>(song->getCustomField(kFieldLyrics));
}

double shareOfWords(int count, const SongLyrics* lyrics) {
    // Null lyrics give 0 as well, so they add nothing to a score; 3 uses in 200 words give 0.015.
    if (lyrics == nullptr || lyrics->statistics[9] == 0) return 0.0;
    return static_cast<double>(count) / lyrics->statistics[9];
}

bool WordHits::matches(SongLyrics* lyrics) const { return lyricsOf(song) == lyrics; }

void SongLyrics::remove(Song* song, Lyrics& index) {
    // The word list leads to the song's hits without a walk over the whole index; once it is
    // cleared, a second removal does nothing.
    for (const std::string& word : words) index.removeWord(song, word);
    words.clear();
}

void Lyrics::addSong(Song* song, std::wstring text) {
    SongLyrics* lyrics = lyricsOf(song);
    if (lyrics != nullptr) {
        // The old hits must go before new ones are added. Otherwise a word would hold two hits of
        // the song: getCount would return the old count, and findSongs would tally 2 against 1
        // matched word and drop the song.
        removeSong(song);
    } else {
        lyrics = new SongLyrics();
        song->setCustomField(kFieldLyrics, lyrics);
    }
    LyricsParser parser;
    parser.parse(std::move(text));
    parser.apply(*this, song, *lyrics);
}

void Lyrics::removeSong(Song* song) {
    if (SongLyrics* lyrics = lyricsOf(song)) lyrics->remove(song, *this);
}

// Does not look for an earlier hit of the song; apply passes each distinct word once, which keeps
// the hits single.
void Lyrics::addWord(Song* song, std::string word, int count) { index[std::move(word)].emplace_back(song, count); }

void Lyrics::removeWord(Song* song, std::string word) {
    const auto entry = index.find(word);
    if (entry == index.end()) return;
    std::vector<WordHits>& hits = entry->second;
    const auto hit = std::find_if(hits.begin(), hits.end(), [song](const WordHits& h) { return h.song == song; });
    if (hit != hits.end()) hits.erase(hit);
}

int Lyrics::getCount(std::string word, SongLyrics* lyrics) const {
    const auto entry = index.find(word);
    if (entry == index.end()) return 0;
    for (const WordHits& hit : entry->second)
        if (hit.matches(lyrics)) return hit.count;
    return 0;
}

void Lyrics::getProfile(std::vector<SongLyrics*>& seeds, WordRatings& out) const {
    std::set<std::string> distinct;
    // The set makes a word shared by several seeds count as one word to rate.
    for (const SongLyrics* seed : seeds) distinct.insert(seed->words.begin(), seed->words.end());
    // Without seeds there are no words either, so a 0 here never divides.
    const double seedCount = static_cast<double>(seeds.size());
    for (const std::string& word : distinct) {
        int using_ = 0;
        double sum = 0.0;
        for (SongLyrics* seed : seeds) {
            const int count = getCount(word, seed);
            if (count < 1) continue;
            ++using_;
            sum += shareOfWords(count, seed);
        }
        // A word used by one of two seeds, as 4 of its 100 words, gets (1 / 2) * (0.04 / 2) =
        // 0.01; used at that share by both seeds it gets 0.04.
        out.push_back(std::make_unique<WordRating>(word, (using_ / seedCount) * (sum / seedCount)));
    }
}

void Lyrics::findSimilar(std::vector<Song*>& out, std::vector<Song*>& seeds, int) const {
    std::vector<SongLyrics*> seedLyrics;
    for (const Song* seed : seeds)
        if (SongLyrics* lyrics = lyricsOf(seed)) seedLyrics.push_back(lyrics);
    WordRatings ratings;
    getProfile(seedLyrics, ratings);
    // Cleared only after the seeds have been read, so the same vector can serve as both arguments.
    out.clear();

    // Scores in the order the songs were met.
    std::vector<std::pair<double, Song*>> scores;
    // Maps a song to its slot in scores, so that later words add to the same entry.
    std::unordered_map<const Song*, size_t> place;
    for (const auto& rating : ratings) {
        if (skipNumbers && isNumber(rating->word)) continue;
        const auto entry = index.find(rating->word);
        if (entry == index.end()) continue;
        for (const WordHits& hit : entry->second) {
            // A single use links nothing: a song whose shared words each occur once does not
            // appear in the result.
            if (hit.count == 1) continue;
            const double x = shareOfWords(hit.count, lyricsOf(hit.song));
            const auto [at, fresh] = place.emplace(hit.song, scores.size());
            if (fresh) scores.emplace_back(0.0, hit.song);
            // The smaller of share and rating counts, which limits what one heavily used word can
            // add: a share of 0.05 against a rating of 0.01 adds 0.01.
            scores[at->second].first += std::min(x, rating->rating);
        }
    }
    // Equal scores keep the order in which the songs were met, and the closest songs end up last.
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& score : scores) out.push_back(score.second);
}

void Lyrics::findSongs(std::vector<Song*>& out, std::wstring query) const {
    LyricsParser parser;
    // The query is normalised like the lyrics, so "singer's" finds the songs indexed under
    // "singer".
    parser.parse(std::move(query));
    int matched = 0;
    std::unordered_map<Song*, int> tally;
    for (const auto& [word, count] : parser.wordCounts) {
        const auto entry = index.find(word);
        if (entry == index.end()) continue;
        // Words missing from the index are ignored: if two of three query words are indexed, a
        // song needs a tally of 2.
        ++matched;
        for (const WordHits& hit : entry->second) ++tally[hit.song];
    }
    out.clear();
    if (matched == 0) return;
    // The songs come out in the hash map's order, which is unspecified.
    for (const auto& [song, hits] : tally)
        if (hits == matched) out.push_back(song);
}

// The record: version byte 1, the number of words, then per word in byte
// order its cached string, its number of hits and per hit the song's
// position in the library and the count.
void Lyrics::writeExternal(DataOutput& out, const Engine* engine, std::map<std::wstring, int>& texts) const {
    out.writeUnsignedByte(1);
    out.writeInt(static_cast<int>(index.size()));
    for (const auto& [word, hits] : index) {
        const std::wstring wide = expand(word);
        FileUtil::writeCachedString(out, wide.c_str(), texts);
        out.writeInt(static_cast<int>(hits.size()));
        for (const WordHits& hit : hits) {
            out.writeInt(engine->indexOf(hit.song));
            out.writeInt(hit.count);
        }
    }
}

void Lyrics::readExternal(DataInput& in, Engine* engine, std::vector<const wchar_t*>& texts) {
    bool failed = false;
    if (in.readUnsignedByte(failed) != 1) throw "unsupported version";
    const int words = in.readInt(failed);
    // Each word takes at least its cached string and its hit count; a failed
    // stream ends the loops, so a count never sizes anything.
    for (int i = 0; i < words && !in.failed; ++i) {
        const wchar_t* word = FileUtil::readCachedString(in, texts, failed);
        if (in.failed) break;
        if (word == nullptr) throw "Error reading cached string";
        const int hits = in.readInt(failed);
        // Leaving before index[] is used keeps a word without hits from being created.
        if (hits <= 0 || in.failed) continue;
        std::vector<WordHits>& list = index[squash(word)];
        for (int h = 0; h < hits && !in.failed; ++h) {
            const int position = in.readInt(failed);
            const int count = in.readInt(failed);
            if (in.failed) break;
            // Both numbers are read before the look-up, so a position without a song loses its hit
            // but keeps the stream in step.
            Song* song = engine->getSerializedSong(position, false);
            if (song != nullptr) list.emplace_back(song, count);
        }
    }
}

Lyrics* Lyrics::readFrom(DataInput& in, Engine* engine, std::vector<const wchar_t*>& texts) {
    // If reading throws, the half-filled index is freed here; on success the caller owns it.
    auto lyrics = std::make_unique<Lyrics>();
    lyrics->readExternal(in, engine, texts);
    return lyrics.release();
}

}  // namespace Veltracore
