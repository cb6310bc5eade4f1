// What the connection-string reader and the password masking promise,
// checked on connection strings made from fuzz input:
//
// - built from attributes (keys in several spellings, values plain or in
//   braces with "}}", holding ";", "=", "{" or blanks, noise pieces between
//   them), the text reads back as exactly those attributes;
// - its masked form holds no password value, keeps every other attribute as
//   it was and reads back with "****" for each password;
// - the secrets it yields are the passwords and the noise pieces without
//   "=", and scrubbing them from a text that repeats them between the
//   delimiters of an echo (or inside a word, when 8 bytes or longer) leaves
//   none of them there;
// - the same made malformed (a brace left open, a stray "}", "=" inside a
//   value or without key, a ";" forgotten after a brace, a password holding
//   ";", "{", "}" or "}}" written without braces): no part of any password
//   is left in the masked text, a property checked against how the text was
//   made, not by reading it back;
// - with the driver name's brace forgotten, the driver manager's echo of the
//   rest of the text ("Can't open lib '...'") scrubbed holds no password;
// - any bytes at all (an unterminated brace, stray "=") are read without
//   fault, a password that occurs nowhere else in the text is never in its
//   masked form, and a secret survives scrubbing only where it is shorter
//   than 8 bytes and inside a longer word.
#pragma once

#include "Tests/Fuzz/Properties/FuzzInput.h"

#include <string>

namespace OdbcIndexTests
{
  // "" when every promise holds for the connection string made from the
  // input, else what broke (the message never holds a generated password).
  std::string CheckConnectionString(FuzzInput& input);
}
