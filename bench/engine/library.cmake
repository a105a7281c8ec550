# Adding and removing large numbers of songs.
tw_add_benchmark(bench_library
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library.cpp
  LIBS engine mixing audio)
# The duplicate search against a brute-force scan of every pair.
tw_add_benchmark(bench_duplicates
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_duplicates.cpp
  LIBS engine mixing audio)
