// Base64 text of binary data (RFC 4648), with the characters for the values
// 62 and 63 chosen by the caller: '+' and '/' give the standard alphabet,
// '-' and '_' the URL-safe one. The encoder pads with '=' and writes no line
// breaks; the decoder accepts exactly what the encoder writes (padding
// required, no whitespace) and refuses everything else.
//
// Not a streaming codec: each call converts one whole text. Stateless and
// safe to call from any thread on distinct buffers; the output Vec grows on
// the C heap, so neither call belongs on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"

namespace brumo {

/// Empties `out`, then appends the base64 text of `size` bytes at `data`:
/// 4 * ceil(size / 3) characters, no terminating zero.
void encodeBase64(const uint8_t* data, size_t size, Vec<uint8_t>& out, char char62, char char63);

/// Empties `out` and sets *error to false, then appends the bytes that the
/// `length` characters at `text` decode to. Malformed text (a length that is
/// not a multiple of 4, a character outside the alphabet, misplaced '=')
/// sets *error to true; `out` then holds the bytes of the quads before the
/// faulty one and the caller must treat the whole text as refused.
void decodeBase64(const char* text, size_t length, Vec<uint8_t>& out, char char62, char char63, bool* error);

}  // namespace brumo
