/* MD5 message digest (RFC 1321), in C. One state per message; the functions
   keep no other state and are reentrant. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct md5_state_s
{
  uint32_t count[2];   /* message length in bits, low word first */
  uint32_t abcd[4];    /* chaining values */
  uint8_t buf[64];     /* input waiting for a complete block */
} md5_state_t;

/* Starts a new message. */
void md5_init(md5_state_t* state);

/* Adds "count" bytes to the message; a count of zero or less adds nothing. */
void md5_append(md5_state_t* state, const uint8_t* data, int32_t count);

/* Pads the message and gives its 16-byte digest; the state is then spent. */
void md5_finish(md5_state_t* state, uint8_t digest[16]);

/* The transform of one 64-byte block into the chaining values. */
void md5_process(md5_state_t* state, const uint8_t* block);

#ifdef __cplusplus
}
#endif
