// Base64 (RFC 4648 alphabet, "=" padding). Each function appends to its
// target and keeps no state.
#pragma once

#include <string>

void base64_encode(std::string& result, const std::string& stringToEncode);

// Decodes up to the first byte outside the alphabet ("=" included) and drops
// the bits left over at the end. Callers that must refuse bad input check the
// text first (Toolbox::DecodeBase64).
void base64_decode(std::string& result, const std::string& stringToDecode);

// The former decoder, by groups of four characters; it stops at the first
// "=" or byte outside the alphabet.
void base64_decode_old(std::string& result, const std::string& stringToDecode);
