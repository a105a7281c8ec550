# Tests of the signal buffer and the sample-rate converter.
tw_add_gtest(test_resample SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_resample.cpp LIBS audio)
tw_add_gtest(test_signal SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_signal.cpp LIBS audio)
