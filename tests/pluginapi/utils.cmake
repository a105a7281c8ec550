# Shared plug-in utilities: folders, windows, locale, translations, labels.
tw_add_gtest(test_utils_environment SOURCES test_utils_environment.cpp LIBS pluginapi)
tw_add_gtest(test_utils_window SOURCES test_utils_window.cpp LIBS pluginapi)
tw_add_gtest(test_utils_locale SOURCES test_utils_locale.cpp LIBS pluginapi)
file(GLOB utils_test_catalogues CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/catalogues/sample-*.ts)
kx_add_catalogues(test_utils_locale utils_test_catalogues ${utils_test_catalogues})
tw_add_gtest(test_utils_translations SOURCES test_utils_translations.cpp LIBS pluginapi)
kx_add_catalogues(test_utils_translations utils_test_catalogues ${utils_test_catalogues})
tw_add_gtest(test_utils_autostoptimer SOURCES test_utils_autostoptimer.cpp LIBS pluginapi)
