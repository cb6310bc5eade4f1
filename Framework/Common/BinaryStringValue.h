#pragma once

// Raw bytes: one of the byte-string values, with its conversions in BinaryStringValue.cpp.
#include "Framework/Common/ByteStringValue.h"
