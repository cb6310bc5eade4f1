/*
 * Holds the SQL scripts as constants and hands them out by id as a pointer, a size or a string
 * copy. The file accessors go through one selector, so pointer and size for an id belong to the
 * same text, and an unknown id fails alike in each of them. The directory accessors have nothing
 * to return and throw whatever their arguments. No state is kept between calls, so they can come
 * in any order.
 */
#include "Odbc/Plugins/EmbeddedResources.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace Velmora
{
  namespace EmbeddedResources
  {
    namespace
    {
      // The texts are kept byte for byte: their sizes are part of the contract.
      const char STORAGE_AREA_SCHEMA[] = R"sql(CREATE TABLE StorageArea(
     uuid VARCHAR(64) NOT NULL PRIMARY KEY,
     content ${BINARY} NOT NULL,
     type INTEGER NOT NULL
     );
)sql";

      // The ${...} marks must be replaced with column types of the engine before the script can
      // run. Resources is created before the tables whose foreign keys name it, and ON DELETE
      // CASCADE removes their rows together with the resource. parentId has no foreign key, so
      // deleting a parent row does not by itself delete its children. DeletedFiles and
      // DeletedResources reference nothing, so their rows can outlive the resource. The last
      // INSERT stores version '6' under property 1, after the tables and indexes exist.
      const char INDEX_SCHEMA[] = R"sql(CREATE TABLE GlobalProperties (
       property INTEGER PRIMARY KEY,
       value ${LONGTEXT}
       );

CREATE TABLE ServerProperties (
       server VARCHAR(64) NOT NULL,
       property INTEGER NOT NULL,
       value ${LONGTEXT},
       PRIMARY KEY(server, property)
       );

CREATE TABLE Resources (
       internalId ${AUTOINCREMENT_TYPE},
       resourceType INTEGER NOT NULL,
       publicId VARCHAR(64) NOT NULL,
       parentId BIGINT
       );

CREATE TABLE MainDicomTags (
       id BIGINT NOT NULL,
       tagGroup INTEGER NOT NULL,
       tagElement INTEGER NOT NULL,
       value VARCHAR(255),
       PRIMARY KEY(id, tagGroup, tagElement),
       CONSTRAINT MainDicomTags1 FOREIGN KEY (id) REFERENCES Resources(internalId) ON DELETE CASCADE
       );

CREATE TABLE DicomIdentifiers (
       id BIGINT NOT NULL,
       tagGroup INTEGER NOT NULL,
       tagElement INTEGER NOT NULL,
       value VARCHAR(255),
       PRIMARY KEY(id, tagGroup, tagElement),
       CONSTRAINT DicomIdentifiers1 FOREIGN KEY (id) REFERENCES Resources(internalId) ON DELETE CASCADE
       );

CREATE TABLE Metadata (
       id BIGINT NOT NULL,
       type INTEGER NOT NULL,
       value ${LONGTEXT},
       revision INTEGER,
       PRIMARY KEY(id, type),
       CONSTRAINT Metadata1 FOREIGN KEY (id) REFERENCES Resources(internalId) ON DELETE CASCADE
       );

CREATE TABLE AttachedFiles (
       id BIGINT NOT NULL,
       fileType INTEGER,
       uuid VARCHAR(64) NOT NULL,
       compressedSize BIGINT,
       uncompressedSize BIGINT,
       compressionType INTEGER,
       uncompressedHash VARCHAR(40),
       compressedHash VARCHAR(40),
       revision INTEGER,
       PRIMARY KEY(id, fileType),
       CONSTRAINT AttachedFiles1 FOREIGN KEY (id) REFERENCES Resources(internalId) ON DELETE CASCADE
       );

CREATE TABLE Changes (
       seq ${AUTOINCREMENT_TYPE},
       changeType INTEGER,
       internalId BIGINT NOT NULL,
       resourceType INTEGER,
       date VARCHAR(64),
       CONSTRAINT Changes1 FOREIGN KEY (internalId) REFERENCES Resources(internalId) ON DELETE CASCADE
       );

CREATE TABLE ExportedResources (
       seq ${AUTOINCREMENT_TYPE},
       resourceType INTEGER,
       publicId VARCHAR(64),
       remoteModality VARCHAR(64),
       patientId VARCHAR(64),
       studyInstanceUid VARCHAR(128),
       seriesInstanceUid VARCHAR(128),
       sopInstanceUid VARCHAR(128),
       date VARCHAR(64)
       );

CREATE TABLE PatientRecyclingOrder (
       seq ${AUTOINCREMENT_TYPE},
       patientId BIGINT NOT NULL,
       CONSTRAINT PatientRecyclingOrder1 FOREIGN KEY (patientId) REFERENCES Resources(internalId) ON DELETE CASCADE
       );


CREATE INDEX ChildrenIndex ON Resources (parentId);
CREATE INDEX PublicIndex ON Resources (publicId);
CREATE INDEX ResourceTypeIndex ON Resources (resourceType);
CREATE INDEX PatientRecyclingIndex ON PatientRecyclingOrder (patientId);


CREATE INDEX MainDicomTagsIndex ON MainDicomTags (id);
CREATE INDEX DicomIdentifiersIndex1 ON DicomIdentifiers (id);
CREATE INDEX DicomIdentifiersIndex2 ON DicomIdentifiers (tagGroup, tagElement);
CREATE INDEX DicomIdentifiersIndexValues ON DicomIdentifiers (value);


CREATE INDEX ChangesIndex ON Changes (internalId);


-- New tables wrt. Velmora core
CREATE TABLE DeletedFiles (
       -- Same structure as AttachedFiles
       id BIGINT NOT NULL,
       fileType INTEGER,
       uuid VARCHAR(64) NOT NULL,
       compressedSize BIGINT,
       uncompressedSize BIGINT,
       compressionType INTEGER,
       uncompressedHash VARCHAR(40),
       compressedHash VARCHAR(40),
       revision INTEGER
       );


CREATE TABLE DeletedResources (
       internalId BIGINT NOT NULL PRIMARY KEY,
       resourceType INTEGER NOT NULL,
       publicId VARCHAR(64) NOT NULL
       );


-- Set version of database to 6
INSERT INTO GlobalProperties VALUES(1, '6');

)sql";

      // Gives the text and its size together, so that an accessor cannot pair one text with the
      // length of another. size is left alone when the id is refused.
      const char* GetText(FileResourceId id, size_t& size)
      {
        switch (id)
        {
          case FileResourceId_StorageAreaSchema:
            // sizeof counts the terminating zero of the array, hence the minus 1: a text of three
            // characters occupies 4 bytes and reports 3. This holds only while the text is
            // declared as an array, since sizeof on a pointer gives the size of the pointer.
            size = sizeof(STORAGE_AREA_SCHEMA) - 1;
            return STORAGE_AREA_SCHEMA;

          case FileResourceId_IndexSchema:
            size = sizeof(INDEX_SCHEMA) - 1;
            return INDEX_SCHEMA;

          default:
            throw VelmoraException(ErrorCode_ParameterOutOfRange);
        }
      }
    }

    const void* GetFileResourceBuffer(FileResourceId id)
    {
      size_t size = 0;
      // The pointer refers to static storage, so the caller must not free it. The size is dropped
      // here and comes from GetFileResourceSize().
      return GetText(id, size);
    }

    size_t GetFileResourceSize(FileResourceId id)
    {
      size_t size = 0;
      GetText(id, size);
      return size;
    }

    void GetFileResource(std::string& target, FileResourceId id)
    {
      size_t size = 0;
      const char* text = GetText(id, size);
      // Copies by explicit size and replaces the former content; an unknown id has thrown before
      // this point, with target unchanged.
      target.assign(text, size);
    }

    const void* GetDirectoryResourceBuffer(DirectoryResourceId /*id*/, const char* /*path*/)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    size_t GetDirectoryResourceSize(DirectoryResourceId /*id*/, const char* /*path*/)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    void GetDirectoryResource(std::string& /*target*/, DirectoryResourceId /*id*/, const char* /*path*/)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    void ListResources(std::list<std::string>& result, DirectoryResourceId /*id*/)
    {
      result.clear();
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }
}
