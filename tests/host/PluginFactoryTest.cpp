// What a host reads from the module's factory before it creates anything.
#include "PluginHost.h"

// Only the SDK's interface declarations are wanted here, because this file just calls through the
// factory interfaces.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace
{
    using namespace Steinberg;

    /** The module loaded by hand, as a host's scanner does. */
    struct LoadedModule
    {
        // Each step that fails leaves its field null or false, and the test asserts the fields in
        // order, so the first missing step is the one reported.
        LoadedModule()
        {
            handle = dlopen (PluginHost::module().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return;

            using Entry = bool (*) (void*);
            using GetFactory = IPluginFactory* (PLUGIN_API *)();

            // ModuleEntry runs before the factory is fetched, and entered records its result so
            // that the destructor calls ModuleExit only after an entry that succeeded.
            if (auto entry = (Entry) dlsym (handle, "ModuleEntry"))
                entered = entry (handle);

            if (auto get = (GetFactory) dlsym (handle, "GetPluginFactory"))
                factory = get();
        }

        ~LoadedModule()
        {
            // The factory's reference is dropped first, while the module is still entered, and
            // ModuleExit runs after it.
            if (factory != nullptr)
                factory->release();

            using Exit = bool (*)();
            if (handle != nullptr && entered)
                if (auto exitFn = (Exit) dlsym (handle, "ModuleExit"))
                    exitFn();

            // The module stays mapped: JUCE leaves threads behind that must not lose their code.
        }

        void* handle = nullptr;
        bool entered = false;
        IPluginFactory* factory = nullptr;
    };

    // Turns the 16 bytes into 32 uppercase hex digits in byte order; for example, a first byte of
    // 0xAB starts the text with "AB". Each snprintf writes two digits and a terminator, which the
    // next pass overwrites.
    std::string hexId (const TUID id)
    {
        char text[33] = {};
        for (int i = 0; i < 16; ++i)
            std::snprintf (text + 2 * i, 3, "%02X", (unsigned char) id[i]);
        return text;
    }
}

TEST (HostFactory, ReportsVendorAndClasses)
{
    ASSERT_TRUE (PluginHost::module().existsAsFile()) << PluginHost::module().getFullPathName();

    LoadedModule m;
    ASSERT_NE (m.handle, nullptr) << dlerror();
    ASSERT_TRUE (m.entered);
    ASSERT_NE (m.factory, nullptr);

    // Zeroed first, so any field the factory leaves unfilled compares as an empty string.
    PFactoryInfo info {};
    ASSERT_EQ (m.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "OBRUN");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, (int32) PFactoryInfo::kUnicode);

    IPluginFactory2* factory2 = nullptr;
    // The successful query adds a reference to the factory, which is released at the end of the
    // test.
    ASSERT_EQ (m.factory->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);
    ASSERT_NE (factory2, nullptr);

    // The component and the controller come first, in that order. This JUCE build adds a
    // compatibility class after them, which hosts ignore.
    ASSERT_GE (factory2->countClasses(), 2);

    const struct { const char* category; const char* cid; } expected[] = {
        { "Audio Module Class",         "ABCDEF019182FAEB4F62726E4472764C" },
        { "Component Controller Class", "ABCDEF011234ABCD4F62726E4472764C" },
    };

    // Only the first two classes are checked; any class after them is not examined.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (expected[i].category);

        PClassInfo2 ci {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &ci), kResultOk);
        EXPECT_STREQ (ci.category, expected[i].category);
        EXPECT_STREQ (ci.name, "Drumvane Vove");
        EXPECT_STREQ (ci.vendor, "OBRUN");
        EXPECT_STREQ (ci.version, "1.0.3");
        EXPECT_STREQ (ci.subCategories, "Fx");
        EXPECT_EQ (ci.cardinality, (int32) PClassInfo::kManyInstances);
        EXPECT_EQ (ci.classFlags, 0u);
        EXPECT_EQ (hexId (ci.cid), expected[i].cid);
        EXPECT_TRUE (juce::String (ci.sdkVersion).startsWith ("VST 3."));
    }

    factory2->release();
}

TEST (HostFactory, BundleCarriesItsModuleInfo)
{
    // The file is searched as text rather than parsed, and the quotes around the name require it
    // as a whole string value.
    auto info = PluginHost::bundle().getChildFile ("Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (info.existsAsFile());

    const auto text = info.loadFileAsString();
    EXPECT_TRUE (text.contains ("\"Drumvane Vove\""));
    EXPECT_TRUE (text.contains ("ABCDEF019182FAEB4F62726E4472764C"));
    EXPECT_TRUE (text.contains ("ABCDEF011234ABCD4F62726E4472764C"));
}
