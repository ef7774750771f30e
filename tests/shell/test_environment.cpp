// Settings every test of this program runs with.
#include <gtest/gtest.h>

#include "shell/trace.h"

namespace {

class QuellmarTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A failed assertion reports and returns instead of stopping in the
        // debugger, so that tests can provoke assertions on purpose.
        throwExceptionOnAssert = 0;
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QuellmarTestEnvironment);

}  // namespace
