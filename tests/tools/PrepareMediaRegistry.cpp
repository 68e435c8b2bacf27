// Builds the media framework's plug-in registry once for a test run, at the path the tests'
// environment names in GST_REGISTRY_1_0. Every web engine process scans all of GStreamer's
// plug-ins when it finds no registry, and each test runs in a fresh home: without a registry
// prepared here, every test that opens an editor would pay for that scan before its first page.
// The framework is loaded at run time, as the web engine loads it, so no development package
// is needed; where it is missing there is nothing to prepare and the web engine needs none.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

int main()
{
    const auto* registry = std::getenv ("GST_REGISTRY_1_0");

    if (registry == nullptr || *registry == 0)
    {
        std::fprintf (stderr, "GST_REGISTRY_1_0 names no registry to prepare\n");
        return 2;
    }

    auto* library = dlopen ("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        std::printf ("no media framework here (%s): nothing to prepare\n", dlerror());
        return 0;
    }

    struct Error { unsigned domain; int code; char* message; };
    using InitCheck = int (*) (int*, char***, Error**);
    const auto initCheck = reinterpret_cast<InitCheck> (dlsym (library, "gst_init_check"));

    if (initCheck == nullptr)
    {
        std::printf ("the media framework has no gst_init_check: no registry prepared\n");
        return 0;
    }

    // Initialising scans the plug-ins and writes the registry when it is missing or stale.
    Error* error = nullptr;

    if (initCheck (nullptr, nullptr, &error) == 0)
    {
        // The web engine then tries for itself, as it would in a user's session: not a reason
        // to hold back the tests that need this registry only to start sooner.
        std::printf ("the media framework did not start (%s): no registry prepared\n",
                     error != nullptr && error->message != nullptr ? error->message : "no reason given");
        return 0;
    }

    std::printf ("media registry ready: %s\n", registry);
    std::fflush (stdout);

    // The framework keeps its registry for the life of the process; leaving without the exit
    // handlers keeps a sanitizer build from reporting that as a leak.
    _exit (0);
}
