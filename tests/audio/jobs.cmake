# Background processing against the stand-in analyser: the bridge to the
# program, the job queues and the start of processing, and whole runs.
tw_add_gtest(test_analyser_bridge
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_analyser_bridge.cpp
  LIBS audio engine testfakeformat testfakes)
add_dependencies(test_analyser_bridge orxcore)
tw_add_gtest(test_orxcore_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_orxcore_standin.cpp
  LIBS engine audio writefixtures testfakeformat testfakes)
add_dependencies(test_orxcore_standin orxcore)
tw_add_gtest(test_job_queues
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_job_queues.cpp
  LIBS audio engine testfakeformat testfakes)
tw_add_gtest(test_processing_runs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_processing_runs.cpp
  LIBS audio engine testfakeformat testfakes)
add_dependencies(test_processing_runs orxcore)
