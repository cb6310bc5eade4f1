#pragma once

// UTF-8 text: one of the byte-string values, with its conversions in Utf8StringValue.cpp.
#include "Framework/Common/ByteStringValue.h"
