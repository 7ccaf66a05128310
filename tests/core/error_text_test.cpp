/*
 * Checks that ErrorText gives a std::exception's message and "Unknown error" for a thrown value
 * that is not an exception.
 */
#include "core/error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumen {
namespace {

TEST(ErrorText, TellsTheMessageOfAnExceptionAndNamesAnythingElseUnknown) {
    EXPECT_EQ(ErrorText(std::make_exception_ptr(std::runtime_error("Disk full"))), "Disk full");
    EXPECT_EQ(ErrorText(std::make_exception_ptr(42)), "Unknown error");
}

} // namespace
} // namespace lumen
