# Adding and removing large numbers of songs.
tw_add_benchmark(bench_library
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_library.cpp
  LIBS engine mixing audio)
# The duplicate search against a brute-force scan of every pair.
tw_add_benchmark(bench_duplicates
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_duplicates.cpp
  LIBS engine mixing audio)
# Flushing and loading the cache file of a large library beside raw writes
# and reads of the same bytes.
tw_add_benchmark(bench_cache
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cache.cpp
  LIBS engine mixing audio)
