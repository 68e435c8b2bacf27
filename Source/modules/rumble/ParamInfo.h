#pragma once

/** Names one parameter slot of a reverb or noise source.

    The engine matches id against its own parameter IDs to hand settings over by index; a
    record whose three texts are empty stands for an unused slot.
*/
struct ParamInfo
{
    /** Parameter ID this slot takes its value from, or "" for no parameter. */
    const char* id;
    /** Short display name. */
    const char* name;
    /** Unit text: "s", "pct", "ms", "hz" or "". */
    const char* unit;
};
