/* Records of the host's images, DICOM instances and find matchers.
 * Conventions as in HostServiceRecords.h.
 */
#pragma once

#include "Sdk/HostServiceRecords.h"

#ifdef __cplusplus
/* Only a C++ compiler sees this linkage block; a C compiler gets the bare declarations. */
extern "C"
{
#endif

  /* The host's pixel formats, passed through unread. */
  typedef int32_t VelmoraPluginPixelFormat;

  typedef enum
  {
    HostImageFormat_Png = 0,
    HostImageFormat_Jpeg = 1,

    /* Not a format: a value this large cannot fit in 8 or 16 bits, so the compiler may not pick a
       narrower type for the enum. */
    HostImageFormat_Force32Bit = 0x7fffffff
  } HostImageFormat;

  /* The records below store a format as int32_t rather than as the enum, so their layout does not
     depend on this size; the check covers uses of the enum itself. */
  VELMORA_SDK_CHECK_SIZE(HostImageFormat, 4);

  /* AnswerImage: a REST answer encoded by the host from raw pixels. */
  typedef struct
  {
    _VelmoraPluginRestOutput_t* output;
    int32_t imageFormat;                /* HostImageFormat */
    VelmoraPluginPixelFormat pixelFormat;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    /* Aligned to 8 as a pointer: pitch ends at byte 28, so four bytes of padding come before this
       field at 32. */
    const void* buffer;
    uint8_t quality;                    /* JPEG only; 0 for PNG */
  } AnswerImageParams;

  /* quality takes the single byte at 40; the seven bytes after it are tail padding that rounds the
     record up to 48. Clearing the whole record before filling it, as MemoryBuffer.cpp does with
     its own, gives the padding a known value too. */
  VELMORA_SDK_CHECK_SIZE(AnswerImageParams, 48);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, output, 0);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, imageFormat, 8);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, pixelFormat, 12);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, width, 16);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, height, 20);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, pitch, 24);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, buffer, 32);
  VELMORA_SDK_CHECK_OFFSET(AnswerImageParams, quality, 40);

  /* CompressImage: as AnswerImage, into a block instead of an answer. */
  typedef struct
  {
    /* The only field that differs from AnswerImageParams. Both are pointers, so every later field
       keeps the same offset in the two records, but one record cannot stand in for the other
       because the host writes to different things. */
    VelmoraPluginMemoryBuffer* target;
    int32_t imageFormat;                /* HostImageFormat */
    VelmoraPluginPixelFormat pixelFormat;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    const void* buffer;
    uint8_t quality;
  } CompressImageParams;

  VELMORA_SDK_CHECK_SIZE(CompressImageParams, 48);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, imageFormat, 8);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, pixelFormat, 12);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, width, 16);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, height, 20);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, pitch, 24);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, buffer, 32);
  VELMORA_SDK_CHECK_OFFSET(CompressImageParams, quality, 40);

  /* The instance services; each uses its own slots and leaves the others
   * null. The services of the text, flag and JSON results read the first 48
   * bytes only, the frame and serialisation services all 72.
   *   - 4003, 4004, 4008: resultStringToFree (a text to free);
   *   - 4000: resultString (stays the host's);
   *   - 4013, 4016: targetBuffer; 4013 also frameIndex;
   *   - 4009: resultInt64 (0 or 1);
   *   - 4014: resultImage, frameIndex. */
  typedef struct
  {
    char** resultStringToFree;
    /* Both members are the same eight bytes at offset 8, so setting one overwrites the other. The
       service number decides how the host reads them: 4000 as resultString, 4013 and 4016 as
       targetBuffer. */
    union
    {
      const char** resultString;
      VelmoraPluginMemoryBuffer* targetBuffer;
    };
    /* Shared in the same way at offset 16: 4009 stores a number through it, 4014 an image pointer.
       Set only the member that belongs to the service being called. */
    union
    {
      int64_t* resultInt64;
      _VelmoraPluginImage_t** resultImage;
    };
    /* Holds bytes 24 to 31 so that instance stays at 32; removing it would shift every field after
       it. */
    const void* unused24;
    const _VelmoraPluginDicomInstance_t* instance;
    /* Ends at byte 44 and is padded to 48, so it still lies within the part that the shorter
       services read. */
    uint32_t frameIndex;
    /* These three pointers cover bytes 48 to 71. They carry nothing, yet the frame and
       serialisation services read that far, so a record without them would be read past its end. */
    const void* unused48;
    const void* unused56;
    const void* unused64;
  } DicomInstanceAccessParams;

  VELMORA_SDK_CHECK_SIZE(DicomInstanceAccessParams, 72);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, resultStringToFree, 0);
  /* This check and the next expect the same offset, which holds only while the two members stay in
     one union. */
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, resultString, 8);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, targetBuffer, 8);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, resultInt64, 16);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, resultImage, 16);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, unused24, 24);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, instance, 32);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, frameIndex, 40);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, unused48, 48);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, unused56, 56);
  VELMORA_SDK_CHECK_OFFSET(DicomInstanceAccessParams, unused64, 64);

  /* CreateDicomInstance: an instance parsed from DICOM bytes, released with
   * FreeDicomInstance. */
  typedef struct
  {
    _VelmoraPluginDicomInstance_t** target;
    const void* buffer;
    /* A 32-bit count, so one record can describe at most 4294967295 bytes. It ends at byte 20 and
       the record is padded to 24. */
    uint32_t size;
  } CreateDicomInstanceParams;

  VELMORA_SDK_CHECK_SIZE(CreateDicomInstanceParams, 24);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomInstanceParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomInstanceParams, buffer, 8);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomInstanceParams, size, 16);

  /* TranscodeDicomInstance: the fields of CreateDicomInstanceParams at the same offsets, followed
     by the transfer syntax as text. The four bytes that were tail padding there now align the
     pointer at 24. */
  typedef struct
  {
    _VelmoraPluginDicomInstance_t** target;
    const void* buffer;
    uint32_t size;
    const char* transferSyntax;
  } TranscodeDicomInstanceParams;

  VELMORA_SDK_CHECK_SIZE(TranscodeDicomInstanceParams, 32);
  VELMORA_SDK_CHECK_OFFSET(TranscodeDicomInstanceParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(TranscodeDicomInstanceParams, buffer, 8);
  VELMORA_SDK_CHECK_OFFSET(TranscodeDicomInstanceParams, size, 16);
  VELMORA_SDK_CHECK_OFFSET(TranscodeDicomInstanceParams, transferSyntax, 24);

  /* The image getters: 6000 resultPixelFormat, 6001 to 6003 resultUint32,
   * 6004 resultBuffer. */
  typedef struct
  {
    /* One record serves all five getters: the image is the input, and of the three result pointers
       only the one that matches the service is used. */
    const _VelmoraPluginImage_t* image;
    uint32_t* resultUint32;
    VelmoraPluginPixelFormat* resultPixelFormat;
    /* A pointer to a pointer: the getter stores an address in the caller's variable, so the caller
       provides room for a pointer and not for pixels. */
    void** resultBuffer;
  } ImageAccessParams;

  VELMORA_SDK_CHECK_SIZE(ImageAccessParams, 32);
  VELMORA_SDK_CHECK_OFFSET(ImageAccessParams, image, 0);
  VELMORA_SDK_CHECK_OFFSET(ImageAccessParams, resultUint32, 8);
  VELMORA_SDK_CHECK_OFFSET(ImageAccessParams, resultPixelFormat, 16);
  VELMORA_SDK_CHECK_OFFSET(ImageAccessParams, resultBuffer, 24);

  /* UncompressImage: an image decoded from PNG or JPEG bytes. */
  typedef struct
  {
    _VelmoraPluginImage_t** target;
    const void* data;
    uint32_t size;
    /* Fills bytes 20 to 23, so this record reaches 24 without any tail padding. */
    int32_t format;                     /* HostImageFormat */
  } UncompressImageParams;

  VELMORA_SDK_CHECK_SIZE(UncompressImageParams, 24);
  VELMORA_SDK_CHECK_OFFSET(UncompressImageParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(UncompressImageParams, data, 8);
  VELMORA_SDK_CHECK_OFFSET(UncompressImageParams, size, 16);
  VELMORA_SDK_CHECK_OFFSET(UncompressImageParams, format, 20);

  /* CreateImage: an image of the given format and size. Unlike CreateImageAccessorParams it has no
     field for a pitch or for pixels of the caller. */
  typedef struct
  {
    _VelmoraPluginImage_t** target;
    VelmoraPluginPixelFormat format;
    uint32_t width;
    uint32_t height;
    /* Sits where CreateImageAccessorParams keeps its pitch. The two records agree up to byte 20
       but differ in size, 48 against 32 bytes, so they are not interchangeable. */
    uint32_t unused20;
    const void* unused24;
    const void* unused32;
    const void* unused40;
  } CreateImageParams;

  VELMORA_SDK_CHECK_SIZE(CreateImageParams, 48);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, format, 8);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, width, 12);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, height, 16);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, unused20, 20);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, unused24, 24);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, unused32, 32);
  VELMORA_SDK_CHECK_OFFSET(CreateImageParams, unused40, 40);

  /* CreateImageAccessor: an image over the caller's pixels, which must
   * outlive it (the host does not copy them). */
  typedef struct
  {
    _VelmoraPluginImage_t** target;
    VelmoraPluginPixelFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    /* Not const, unlike the input buffers of the other records: the image lies directly over this
       memory, so writing to the image's pixels changes the caller's. */
    void* buffer;
  } CreateImageAccessorParams;

  VELMORA_SDK_CHECK_SIZE(CreateImageAccessorParams, 32);
  VELMORA_SDK_CHECK_OFFSET(CreateImageAccessorParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateImageAccessorParams, format, 8);
  VELMORA_SDK_CHECK_OFFSET(CreateImageAccessorParams, width, 12);
  VELMORA_SDK_CHECK_OFFSET(CreateImageAccessorParams, height, 16);
  VELMORA_SDK_CHECK_OFFSET(CreateImageAccessorParams, pitch, 20);
  VELMORA_SDK_CHECK_OFFSET(CreateImageAccessorParams, buffer, 24);

  /* DecodeDicomImage: one frame of DICOM bytes. */
  typedef struct
  {
    _VelmoraPluginImage_t** target;
    /* The three unused pointers fill bytes 8 to 31 and keep buffer at 32. */
    const void* unused8;
    const void* unused16;
    const void* unused24;
    const void* buffer;
    uint32_t size;
    /* Shares the last eight bytes with size, at 44 after 40, so the record ends at 48 with no
       padding. */
    uint32_t frameIndex;
  } DecodeDicomImageParams;

  VELMORA_SDK_CHECK_SIZE(DecodeDicomImageParams, 48);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, unused8, 8);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, unused16, 16);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, unused24, 24);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, buffer, 32);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, size, 40);
  VELMORA_SDK_CHECK_OFFSET(DecodeDicomImageParams, frameIndex, 44);

  /* CreateFindMatcher: a matcher of a DICOM query, released with
   * FreeFindMatcher. */
  typedef struct
  {
    _VelmoraPluginFindMatcher_t** target;
    const void* query;
    /* Counts the bytes of query, which is passed as raw bytes and not as a text ended by NUL. */
    uint32_t size;
  } CreateFindMatcherParams;

  VELMORA_SDK_CHECK_SIZE(CreateFindMatcherParams, 24);
  VELMORA_SDK_CHECK_OFFSET(CreateFindMatcherParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateFindMatcherParams, query, 8);
  VELMORA_SDK_CHECK_OFFSET(CreateFindMatcherParams, size, 16);

  /* FindMatcherIsMatch: *isMatch becomes 0 or 1. */
  typedef struct
  {
    const _VelmoraPluginFindMatcher_t* matcher;
    const void* dicom;
    uint32_t size;
    /* Must point to a four-byte integer; the address of a C++ bool would not do, as the host
       stores an int32_t. size ends at 20, so this pointer is aligned to 24. */
    int32_t* isMatch;
  } FindMatcherIsMatchParams;

  VELMORA_SDK_CHECK_SIZE(FindMatcherIsMatchParams, 32);
  VELMORA_SDK_CHECK_OFFSET(FindMatcherIsMatchParams, matcher, 0);
  VELMORA_SDK_CHECK_OFFSET(FindMatcherIsMatchParams, dicom, 8);
  VELMORA_SDK_CHECK_OFFSET(FindMatcherIsMatchParams, size, 16);
  VELMORA_SDK_CHECK_OFFSET(FindMatcherIsMatchParams, isMatch, 24);

#ifdef __cplusplus
}
#endif
