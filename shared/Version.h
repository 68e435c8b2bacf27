#pragma once

/** The product version and build stamp, shared by the processor, the host identity and the page.

    The version string comes from the build (the project version); the stamp is the compiler's
    date and time of this translation unit, in the "Mmm dd yyyy hh:mm:ss" form.
*/
struct Version
{
   #ifdef DRUMVANE_VERSION_STRING
    static constexpr const char* string = DRUMVANE_VERSION_STRING;
   #else
    static constexpr const char* string = "1.0.3";
   #endif

    /** Date and time the module was built, e.g. "Sep 24 2026 10:04:32". */
    static const char* buildStamp() noexcept    { return __DATE__ " " __TIME__; }
};
