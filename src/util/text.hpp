// Byte-level text helpers shared by the URL parser, the asset and file servers,
// the JSON writer and the file readers: hex digits, percent-encoding, UTF-8 checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::util {

// The value of a hex digit of either case; -1 for any other character.
int hex_value(char c);

// Appends "%XX" for `byte`, upper-case hex digits.
void append_percent_encoded(std::string& out, unsigned char byte);

// Percent-decodes `text` ("%41" -> "A"); a "%" not followed by two hex digits stays as is.
std::string percent_decode(std::string_view text);

// Length of the well-formed UTF-8 sequence at text[i] (1 for ASCII); 0 when none
// starts there (stray or cut-short bytes, overlong forms, surrogates, above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// True when the whole of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD: one replacement
// per maximal ill-formed part, as a UTF-8 decoder does ("\xE2\x82" is one, "\xC0\x80" two).
std::string utf8_lossy(std::string_view text);

// `text` with the ASCII letters in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal ignoring the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace kavo::util
