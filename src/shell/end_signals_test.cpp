// Each signal that ends the program reaches the same end as closing the
// window, on the main context, and none ends the process by itself.
#include "shell/end_signals.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>

namespace borvane {
namespace {

TEST(EndSignals, EachEndsTheProgramAsClosingTheWindowDoes) {
    int ends = 0;
    on_end_signals([&ends] { ++ends; });
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const int before = ends;
        ASSERT_EQ(::kill(::getpid(), sig), 0);
        // The signal is handed to the main context; a safety limit only.
        gint64 until = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (ends == before && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(ends, before + 1);
    }
}

}  // namespace
}  // namespace borvane
