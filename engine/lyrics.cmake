# Lyrics analysis: the word sets, the parser and the word index.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LyricWords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LyricsParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lyrics.cpp
)
