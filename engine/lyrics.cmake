# Lyrics analysis: the word sets, the parser, the word index and the lyric
# distances.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LyricWords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LyricsParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lyrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LyricDistance.cpp
)
