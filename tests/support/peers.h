// Checks against peer tools: where a tool is missing the check is skipped
// on a developer's machine but fails in CI (CI=true), where
// scripts/install-deps.sh has installed every tool.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool InCI() {
    const char* ci = getenv("CI");
    return ci && strcmp(ci, "true") == 0;
}

}  // namespace testsupport

// Used like GTEST_SKIP(): `if (!HaveTool("x")) SKIP_UNLESS_CI() << "x missing";`
#define SKIP_UNLESS_CI()                                                                                        \
    return ::testing::internal::AssertHelper(testsupport::InCI() ? ::testing::TestPartResult::kFatalFailure      \
                                                                 : ::testing::TestPartResult::kSkip,             \
                                             __FILE__, __LINE__,                                                 \
                                             testsupport::InCI() ? "what this check needs is missing in CI: " : "") = \
        ::testing::Message()
