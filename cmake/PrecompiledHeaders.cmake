# Parsing GoogleTest's headers is much of what a test file costs to compile, and parsing Qt's much
# of what a window's file costs: each set is compiled once into a precompiled header that the
# targets of the same kind reuse.
#
# GCC refuses a precompiled header made with other code-generation flags (-fPIE against -fPIC) or
# with a macro that a user defines otherwise or not at all; CMake adds -Winvalid-pch, so such a
# mismatch fails a VAM_WERROR build instead of going slow unseen. Hence each header is made by a
# target whose definitions every user shares, and the headers hold nothing that reads a user's own
# definitions (QtTest reads the folder a Qt test is built in, so it stays out).
#
# Only unoptimized (Debug) builds use them by default. At -O2, GCC 12 reports through a
# precompiled header libstdc++'s own -Warray-bounds false positives (std::string's memcpy after
# inlining), which it keeps quiet without one. And ccache does not cache a file compiled with a
# precompiled header unless told to be sloppy about it, while a warm cache beats the header: with
# ccache as the launcher the default is off too.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(vam_pch_default ON)
else()
  set(vam_pch_default OFF)
endif()
option(VAM_PCH "Precompile the GoogleTest and Qt headers the tests and windows share" ${vam_pch_default})

set(vam_std_headers <algorithm> <atomic> <chrono> <filesystem> <functional> <memory> <mutex>
                    <optional> <string> <string_view> <thread> <vector>)

# GoogleTest tests: executables (-fPIE) of ours without Qt.
set(vam_gtest_pch_headers <gtest/gtest.h> ${vam_std_headers})

# Qt targets: libraries and tests (-fPIC) that link Qt Widgets; the widgets most of them use.
set(vam_qt_pch_headers
  <QCoreApplication> <QObject> <QString> <QStringList> <QTimer> <QDir> <QProcess> <QEventLoop>
  <QApplication> <QWidget> <QDialog> <QLabel> <QAbstractButton> <QPushButton>
  <QToolButton> <QCheckBox> <QRadioButton> <QComboBox> <QLineEdit> <QGroupBox> <QListWidget>
  <QTreeWidget> <QHeaderView> <QProgressBar> <QVBoxLayout> <QWindow> ${vam_std_headers})

# The target that makes a header: `platform_tests` (an executable of GoogleTest and nothing more)
# for tests, `gui_common` (Qt Widgets and nothing more) for Qt targets.
function(vam_use_pch target kind)
  if(NOT VAM_PCH)
    return()
  endif()
  if(kind STREQUAL "gtest")
    set(owner platform_tests)
  else()
    set(owner gui_common)
  endif()
  if(target STREQUAL owner)
    target_precompile_headers(${target} PRIVATE ${vam_${kind}_pch_headers})
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

function(vam_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    vam_collect_targets(${subdirectory} nested)
    list(APPEND targets ${nested})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists: every GoogleTest executable and every Qt target with moc (the
# Qt tests and the windows' libraries) reuses its kind's header. A target whose VAM_NO_PCH is set
# takes none: a GoogleTest executable that links a Qt library is compiled -fPIC, which neither
# header was made with.
function(vam_apply_pchs)
  vam_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(no_pch ${target} VAM_NO_PCH)
    if(no_pch)
      continue()
    elseif(target STREQUAL "gui_common" OR automoc)
      vam_use_pch(${target} qt)
    elseif(type STREQUAL "EXECUTABLE" AND "GTest::gtest_main" IN_LIST libraries)
      vam_use_pch(${target} gtest)
    endif()
  endforeach()
endfunction()
