// libFuzzer target: the host-state reader at its own level, without a processor, so that it
// runs fast enough to reach deep into the framework's XML parser. Beyond "no crash, no hang,
// no out-of-bounds read", a state the reader accepts must read back the same once written as
// the processor writes it, and every value it lets through must be finite.

#include "FuzzSupport.h"
#include "HostStateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
    constexpr const char* target = "state reader fuzzer";

    /** What the processor's restore does to a tree before it looks at the values. */
    juce::ValueTree readTree (const juce::XmlElement& xml)
    {
        auto tree = juce::ValueTree::fromXml (xml);
        HostStateReader::dropRepeatedProperties (tree);

        for (auto child : tree)
        {
            HostStateReader::dropRepeatedProperties (child);

            if (const auto value = HostStateReader::readFiniteNumber (child["value"]))
                if (! std::isfinite (*value))
                    fuzzsupport::fail (target, "a value read as finite is not: " + child["value"].toString());
        }

        return tree;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto xml = HostStateReader::readXml (data, fuzzsupport::clampedSize (size));

    if (xml == nullptr)
        return 0;

    const auto tree = readTree (*xml);

    if (! tree.isValid())
        return 0;

    const auto written = tree.createXml();

    if (written == nullptr)
        fuzzsupport::fail (target, "an accepted tree cannot be written");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*written, block);

    const auto again = HostStateReader::readXml (block.getData(), (int) block.getSize());

    if (again == nullptr)
        fuzzsupport::fail (target, "a state the reader accepted does not read back once written:\n"
                                   + written->toString());

    if (! readTree (*again).isEquivalentTo (tree))
        fuzzsupport::fail (target, "a state does not read back the same once written:\n" + written->toString());

    return 0;
}
