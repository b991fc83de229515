#pragma once
// The byte types the key store interfaces speak: borrowed ranges (MemRange), read-only buffers
// (BufferBase) and growable owned buffers (MutableBuffer, MutableBufferBase).

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Buffer.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/Range.h"
