# Shared plug-in utilities: folders, windows, locale, translations, labels.
tw_add_gtest(test_utils_environment SOURCES test_utils_environment.cpp LIBS pluginapi)
tw_add_gtest(test_utils_window SOURCES test_utils_window.cpp LIBS pluginapi)
