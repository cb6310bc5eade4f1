#pragma once

// Bytes to be written into a binary column: one of the byte-string values, with its conversions in InputFileValue.cpp.
#include "Framework/Common/ByteStringValue.h"
