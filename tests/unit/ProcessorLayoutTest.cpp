#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"

#include <gtest/gtest.h>

TEST (ProcessorLayout, Has44Parameters)
{
    DrumvaneVoveAudioProcessor p;
    EXPECT_EQ (p.getParameters().size(), 44);
}
