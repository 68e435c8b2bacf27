#pragma once

/** One entry of a read-only resource table compiled into the module. */
struct EmbeddedResource
{
    const char* identifier = nullptr;   /**< The file name folded to an identifier. */
    const char* fileName = nullptr;     /**< The file's own name, extension included. */
    const char* bytes = nullptr;        /**< The content, followed by one uncounted NUL byte. */
    int size = 0;                       /**< Number of content bytes. */
};

/** A view of one generated resource table: its identifier and file-name lists (same order, same
    length) and the lookup by identifier. The factory catalogue reads the stored preset documents
    through such a view, so that it can also be handed another table.
*/
struct ResourceTable
{
    int count = 0;                                           /**< Entries in both lists. */
    const char* const* identifiers = nullptr;                /**< Identifiers, in table order. */
    const char* const* fileNames = nullptr;                  /**< File names, in table order. */
    const char* (*lookup) (const char*, int&) = nullptr;     /**< Identifier to bytes and size. */

    /** Entry i with its content; an empty entry when i is out of range. */
    EmbeddedResource getEntry (int index) const;
};

/** Looks an identifier up in one generated binary-data table (its original-file-name and
    named-resource functions) and stores the size; only identifiers on the table's name list
    are found. A null, empty or unknown identifier gives nullptr and a size of 0.
*/
const char* lookupNamedResource (const char* identifier, int& sizeInBytes,
                                 const char* (*originalFilename) (const char*),
                                 const char* (*namedResource) (const char*, int&));

/** Returns the factory preset document with this identifier (the file name with spaces and dots
    turned into underscores and hyphens dropped, e.g. "Kick_Rumble_Classic_preset") and stores its
    size; for a null, empty or unknown identifier returns nullptr and stores 0.
*/
const char* lookupFactoryPresetData (const char* identifier, int& sizeInBytes);

/** The table of the 46 factory preset documents, in catalogue order. */
const ResourceTable& getFactoryPresetTable();
