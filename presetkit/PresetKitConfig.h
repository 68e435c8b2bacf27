#pragma once

/** Fixed names and numbers of the preset kit, shared by every plug-in that uses it. */
namespace obrun::presetkit
{
    /** Period of the timer that turns parameter edits into one change notification. */
    inline constexpr int notifyIntervalMs = 50;

    /** Folder below the maker and product folders that holds the user's presets. */
    inline constexpr const char* presetsFolderName = "Presets";

    /** Extension of preset documents, without the dot. */
    inline constexpr const char* presetExtension = "preset";

    /** Wildcard the folder search matches preset files with. */
    inline constexpr const char* presetWildcard = "*.preset";

    /** Favourite uuids, one a line, beside the presets. */
    inline constexpr const char* favouritesFileName = ".favourites";

    /** Marker whose existence means the old-format presets were converted. */
    inline constexpr const char* migrationMarkerName = ".migrated";

    /** Root element of a preset document and the value of its "format" attribute. */
    inline constexpr const char* documentTag = "ObrunPreset";
    inline constexpr const char* documentFormat = "1";

    /** Prefix of the uuid given to a user file that carries none. */
    inline constexpr const char* userUuidPrefix = "user:";

    /** Separator of the relative paths in user uuids and in the folder signature. */
    inline constexpr char relativePathSeparator = '/';

    /** Joins category and name in favourites written by older versions. */
    inline constexpr char legacyKeySeparator = '\t';

    /** Source names used by the browser filter. */
    inline constexpr const char* factorySourceName = "factory";
    inline constexpr const char* userSourceName = "user";

    /** Largest file the kit reads as a preset or favourites list; real ones are a few kilobytes,
        so anything far beyond this is not ours and is not worth holding in memory. */
    inline constexpr long long maxReadableFileBytes = 16 * 1024 * 1024;
}
