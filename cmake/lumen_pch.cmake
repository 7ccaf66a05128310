# Precompiled headers: the standard library, Qt and GoogleTest headers that
# most files of a target include are parsed once per target instead of once per
# file. Only headers of the libraries go here, never our own, so a change to
# our code never rebuilds a header; each file still includes what it uses.
option(LUMEN_PRECOMPILED_HEADERS "Precompile the library headers most files include" ON)

set(LUMEN_PCH_STD <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <system_error>
    <thread> <unordered_map> <utility> <vector>)
set(LUMEN_PCH_QT <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QPointer> <QtCore/QTimer>
    <QtCore/QUrl> <QtCore/QVariant> <QtCore/QSortFilterProxyModel> <QtGui/QAction> <QtGui/QStandardItemModel>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QMenu>
    <QtWidgets/QAbstractButton> <QtWidgets/QPushButton> <QtWidgets/QHeaderView> <QtWidgets/QTreeView>
    <QtWidgets/QBoxLayout>)
set(LUMEN_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
set(LUMEN_PCH_QT_TEST <QtTest/QTest> <QtTest/QSignalSpy>)

# lumen_precompile(<target> [QT] [TEST] [QTTEST])
function(lumen_precompile target)
  if(NOT LUMEN_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(P "QT;TEST;QTTEST" "" "" ${ARGN})
  set(_headers ${LUMEN_PCH_STD})
  if(P_TEST)
    list(APPEND _headers ${LUMEN_PCH_TEST})
  endif()
  if(P_QT)
    list(APPEND _headers ${LUMEN_PCH_QT})
  endif()
  if(P_QTTEST)
    list(APPEND _headers ${LUMEN_PCH_QT_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
