/*
 * Runs every test under TestEnvironment, with JUCE initialised and HOME a fresh temporary folder.
 */
#include "TestEnvironment.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestEnvironment());
    return RUN_ALL_TESTS();
}
