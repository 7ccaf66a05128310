/*
 * Checks that TerminationSignals turns SIGHUP and SIGTERM into its terminationRequested Qt signal,
 * delivered from the event loop in the order raised, and that constructing a second instance while
 * one exists throws std::logic_error.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>

#include "core/gui/termination_signals.h"
#include "tests/core/gui/qt_app.h"

using namespace lumen;

TEST(TerminationSignals, ArriveAsASignalInTheEventLoop) {
    test::TestApp();
    TerminationSignals signals_;
    std::vector<int> seen;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, [&](int s) { seen.push_back(s); });
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    // Pumps up to 500 slices of 10 ms until both signals have come through.
    for (int i = 0; i < 500 && seen.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGTERM}));
}

TEST(TerminationSignals, OnlyOneAtATime) {
    test::TestApp();
    TerminationSignals first;
    EXPECT_THROW(TerminationSignals(), std::logic_error);
}
