# The data model: songs, albums, genres, artists, profiles, fingerprints,
# custom fields, the listener interface, column layouts and archived data.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MusicData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fingerprint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomFieldContainer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColumnLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Song.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SongLyrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Album.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Artist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrxDataTag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoTagRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SongFieldNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ideas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Seeds.cpp
)
