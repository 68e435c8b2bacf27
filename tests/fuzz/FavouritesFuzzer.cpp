// libFuzzer target: the favourites file, which every instance reads at construction and at
// every favourite change. Beyond "no crash, no out-of-bounds read", any bytes give a list, and
// the list written back reads the same.

#include "FavouritesText.h"
#include "FuzzSupport.h"
#include "TextDecoder.h"

namespace
{
    constexpr const char* target = "favourites fuzzer";

    obrun::FavouritesText read (const void* data, size_t size)
    {
        const auto text = TextDecoder::decodeFile (data, size, TextDecoder::Malformed::replace);

        if (! text.has_value())
            fuzzsupport::fail (target, "a favourites file was refused as a whole");

        return obrun::FavouritesText::parse (*text);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto first = read (data, size);

    for (const auto& uuid : first.uuids)
        if (uuid.isEmpty() || uuid.containsAnyOf ("\r\n\t"))
            fuzzsupport::fail (target, "a record holds a line break or a tab: [" + uuid + "]");

    for (const auto& key : first.legacyKeys)
        if (! key.containsChar ('\t') || key.containsAnyOf ("\r\n"))
            fuzzsupport::fail (target, "an older record is not one line with a tab: [" + key + "]");

    const auto text = obrun::FavouritesText::write (first.uuids);
    const auto bytes = text.toStdString();

    if (! TextDecoder::isWellFormedUtf8 (bytes.data(), bytes.size()))
        fuzzsupport::fail (target, "the written list is not UTF-8");

    const auto second = read (bytes.data(), bytes.size());

    if (second.uuids != first.uuids || ! second.legacyKeys.empty())
        fuzzsupport::fail (target, "the written list does not read back the same:\n" + text);

    return 0;
}
