/*
 * Gives read access to the factory preset documents compiled into the module.
 * getFactoryPresetTable wraps the generated name lists and lookupFactoryPresetData in one
 * ResourceTable, and getEntry pairs an index with its identifier, file name and bytes. Every
 * lookup goes through lookupNamedResource, which checks the name list before asking for bytes.
 */
#include "FactoryPresetResources.h"

#include "FactoryPresetBinaryData.h"

#include <cstring>

EmbeddedResource ResourceTable::getEntry (int index) const
{
    // Null name lists count as out of range, so a default-constructed ResourceTable yields only
    // empty entries.
    if (index < 0 || index >= count || identifiers == nullptr || fileNames == nullptr)
        return {};

    EmbeddedResource entry;
    entry.identifier = identifiers[index];
    entry.fileName = fileNames[index];

    if (lookup != nullptr)
        entry.bytes = lookup (entry.identifier, entry.size);

    // Without a lookup, or when it finds nothing, the entry keeps its names but has a size of 0.
    if (entry.bytes == nullptr)
        entry.size = 0;

    return entry;
}

const char* lookupNamedResource (const char* identifier, int& sizeInBytes,
                                 const char* (*originalFilename) (const char*),
                                 const char* (*namedResource) (const char*, int&))
{
    // Cleared first so that every early return leaves a size of 0.
    sizeInBytes = 0;

    if (identifier == nullptr || *identifier == 0)
        return nullptr;

    // The generated lookup decides by hash alone, so a name that is not in the table but happens
    // to share a hash would be handed some other entry; the name list settles it.
    if (originalFilename (identifier) == nullptr)
        return nullptr;

    int size = 0;
    const auto* data = namedResource (identifier, size);

    if (data == nullptr)
        return nullptr;

    sizeInBytes = size;
    return data;
}

const char* lookupFactoryPresetData (const char* identifier, int& sizeInBytes)
{
    return lookupNamedResource (identifier, sizeInBytes,
                                &FactoryPresetBinaryData::getNamedResourceOriginalFilename,
                                &FactoryPresetBinaryData::getNamedResource);
}

const ResourceTable& getFactoryPresetTable()
{
    // Built on the first call only, and shared afterwards.
    static const ResourceTable table { FactoryPresetBinaryData::namedResourceListSize,
                                       FactoryPresetBinaryData::namedResourceList,
                                       FactoryPresetBinaryData::originalFilenames,
                                       &lookupFactoryPresetData };
    return table;
}
