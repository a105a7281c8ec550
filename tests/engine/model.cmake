# Tests of the data model.
tw_add_gtest(test_engine_model
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_fingerprint_profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_custom_fields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_song_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_album_artist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_song_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_datatag.cpp
  LIBS engine testfakes)
