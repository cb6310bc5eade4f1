// What the connection-string reader and the password masking promise,
// checked on connection strings made from fuzz input:
//
// - built from attributes (keys in several spellings, values plain or in
//   braces with "}}", holding ";", "=", "{" or blanks, noise pieces between
//   them), the text reads back as exactly those attributes;
// - its masked form holds no password value, keeps every other attribute as
//   it was and reads back with "****" for each password;
// - the secrets it yields are the passwords, and scrubbing them from any
//   text leaves none of them there;
// - any bytes at all (an unterminated brace, stray "=") are read without
//   fault, and a password that occurs nowhere else in the text is never in
//   its masked form.
#pragma once

#include "Tests/Fuzz/Properties/FuzzInput.h"

#include <string>

namespace OdbcIndexTests
{
  // "" when every promise holds for the connection string made from the
  // input, else what broke (the message never holds a generated password).
  std::string CheckConnectionString(FuzzInput& input);
}
