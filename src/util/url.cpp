/*
 * Parses an absolute URL into its parts and writes them back in a normal form. parse_url cleans
 * the text with preprocess, then run_parser walks it byte by byte through a state machine,
 * percent-encoding each part by its own byte set. Host text goes through parse_host, which yields
 * an IPv6 literal, an IPv4 address, a domain or, for schemes that are not special, an opaque host.
 * Path segments are collected apart from the Url and joined by parse_url at the end. Errors travel
 * up as std::unexpected with a short fixed text; normalize_url is a parse followed by
 * serialize_url.
 */
#include "util/url.hpp"

#include <array>
#include <cstdint>
#include <idn2.h>
#include <limits>
#include <vector>

#include "util/text.hpp"

namespace kavo::util {

namespace {

constexpr const char* kEmptyHost = "empty host";
constexpr const char* kIdnaError = "invalid international domain name";
constexpr const char* kInvalidPort = "invalid port number";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainChar = "invalid domain character";
constexpr const char* kRelativeWithoutBase = "relative URL without a base";
constexpr const char* kTooLong = "URLs more than 4 GB are not supported";

using Fail = std::unexpected<std::string>;

// These helpers know ASCII only and ignore the locale, so the bytes of a multi-byte UTF-8
// character match none of them.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_value(c) >= 0; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ---------------------------------------------------------------------------
// Percent-encode sets (bytes at or above 0x7F are always encoded).

bool in_c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// None of these sets contains '%', so an escape already in the input, such as "%20", is kept and
// not encoded a second time.
bool in_fragment_set(unsigned char c) {
  return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

template <typename Set>
void percent_encode(std::string& out, char ch, Set in_set) {
  // char may be signed; without the cast a byte such as 0xC3 could turn negative and miss the
  // range tests. "é" becomes "%C3%A9", one escape per byte.
  const auto c = static_cast<unsigned char>(ch);
  if (in_set(c)) append_percent_encoded(out, c);
  else out.push_back(ch);
}

template <typename Set>
std::string percent_encode_all(std::string_view s, Set in_set) {
  std::string out;
  for (char c : s) percent_encode(out, c, in_set);
  return out;
}

// ---------------------------------------------------------------------------
// Hosts

bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// '%' is refused here because the domain has already been percent-decoded: "%2541" decodes to
// "%41", and that leftover escape is an error.
bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// Returns at least one part, so callers may use back() without a check: "" gives one empty part
// and "a." gives "a" and an empty one. The parts are views into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One IPv4 number ("0x" hex, leading-zero octal, decimal); values above
// 2^32 saturate, which the caller refuses anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero. A lone "0" never gets here empty, since both prefixes need two
  // characters.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Clamping after each digit keeps the next multiplication far below 64 bits, however long the
    // number is.
    if (v > (std::uint64_t{1} << 33)) v = std::uint64_t{1} << 33;
  }
  return v;
}

// Decides whether a host must be read as IPv4. One trailing dot is ignored, so "1.2.3.4." counts.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    // Digits alone are enough, even when they are no valid number: "a.08" is sent to parse_ipv4
    // and refused there, not accepted as a domain.
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Fail(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return Fail(kInvalidIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Fail(kInvalidIpv4);
  }
  // The last number has 5 - n bytes to fill: below 2^8 with four numbers, 2^24 with two, 2^32 with
  // one. `numbers` is never empty, as split_dots returns at least one part.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Fail(kInvalidIpv4);
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return std::to_string((ipv4 >> 24) & 255) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
         std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
}

// Takes the text between the brackets and returns it in normal form with the brackets put back.
// `piece` is the index of the next 16-bit group to fill, and `compress` is the index just after
// the "::", if there was one.
std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto c = [&]() -> int { return p < in.size() ? static_cast<unsigned char>(in[p]) : -1; };

  if (c() == ':') {
    if (p + 1 >= in.size() || in[p + 1] != ':') return Fail(kInvalidIpv6);
    p += 2;
    // The "::" itself takes up one group, which stays zero. A second "::" is refused further down
    // because `compress` is already set.
    compress = ++piece;
  }
  while (c() != -1) {
    // Checked before each group, so the writes to `address` stay within its eight entries.
    if (piece == 8) return Fail(kInvalidIpv6);
    if (c() == ':') {
      if (compress) return Fail(kInvalidIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c() != -1 && is_hex(static_cast<char>(c()))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
      ++p;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return Fail(kInvalidIpv6);
      p -= static_cast<std::size_t>(length);
      // The dotted part fills two groups, so it can start at index 6 at the latest.
      if (piece > 6) return Fail(kInvalidIpv6);
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) ++p;
          else return Fail(kInvalidIpv6);
        }
        if (c() == -1 || !is_digit(static_cast<char>(c()))) return Fail(kInvalidIpv6);
        while (c() != -1 && is_digit(static_cast<char>(c()))) {
          const unsigned n = static_cast<unsigned>(c() - '0');
          if (!v4) v4 = n;
          else if (*v4 == 0) return Fail(kInvalidIpv6);
          else v4 = *v4 * 10 + n;
          if (*v4 > 255) return Fail(kInvalidIpv6);
          ++p;
        }
        // Two decimal bytes share one group: the first is shifted up by 0x100 when the second
        // arrives, and `piece` moves on after the second and the fourth.
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return Fail(kInvalidIpv6);
      break;
    } else if (c() == ':') {
      ++p;
      // A single colon must be followed by another group or by a second colon, so "1:" fails.
      if (c() == -1) return Fail(kInvalidIpv6);
    } else if (c() != -1) {
      return Fail(kInvalidIpv6);
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the groups written after "::" to the end, last one first. For "::1", piece is 2 and
    // compress is 1, so one swap takes the 1 from index 1 to index 7 and leaves zeros between.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight groups must be present.
    return Fail(kInvalidIpv6);
  }

  // Serialise: lower-case hex, the first longest run of two or more zero
  // pieces compressed to "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const unsigned v = address[static_cast<std::size_t>(i)];
    if (ignore0 && v == 0) continue;
    ignore0 = false;
    if (best == i) {
      // The group before the run has already written its own colon, so one more completes the
      // "::"; at index 0 there is none, so both are written. "1:0:0:0:0:0:0:2" comes out as
      // "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nib = (v >> shift) & 0xF;
      // Skips leading zeros but always writes the last digit: 0x0102 gives "102" and a lone zero
      // group gives "0".
      if (nib || started || shift == 0) {
        out.push_back(kHex[nib]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// UTS #46 processing of a non-ASCII domain by libidn2 (non-transitional,
// transitional as fallback).
std::optional<std::string> idna_to_ascii(const std::string& domain) {
  for (int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
    uint8_t* out = nullptr;
    // c_str() would end the name at a NUL, but domain_to_ascii has refused names that contain one.
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()), &out, flags);
    if (rc == IDN2_OK && out) {
      // The buffer belongs to the library's allocator, so the text is copied before idn2_free
      // releases it.
      std::string result(reinterpret_cast<const char*>(out));
      idn2_free(out);
      return result;
    }
    if (out) idn2_free(out);
  }
  return std::nullopt;
}

// Pure ASCII names are only lower-cased and never reach libidn2, so a name like "my_host" passes.
std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string result;
  if (ascii) {
    for (char c : domain) result.push_back(to_lower(c));
  } else {
    // Forbidden characters would make the IDNA library refuse the whole
    // name; report them as such.
    for (char c : domain) {
      if (is_forbidden_domain_char(c)) return Fail(kInvalidDomainChar);
    }
    auto mapped = idna_to_ascii(domain);
    if (!mapped) return Fail(kIdnaError);
    for (char c : *mapped) result.push_back(to_lower(c));
  }
  if (result.empty()) return Fail(kIdnaError);
  return result;
}

// Expects the raw host text without a port. Brackets are tested first, for any scheme; only
// special schemes get decoding, IDNA and IPv4 handling.
std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return Fail(kInvalidIpv6);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_char(c)) return Fail(kInvalidDomainChar);
    }
    return percent_encode_all(input, in_c0_set);
  }
  const std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  for (char c : *ascii) {
    // Must run after decoding: "a%2Fb" has become "a/b" by now, and its slash would otherwise end
    // the host when the serialised URL is read again.
    if (is_forbidden_domain_char(c)) return Fail(kInvalidDomainChar);
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---------------------------------------------------------------------------
// Paths

bool is_windows_drive_letter(std::string_view s) {
  // Accepts "C|" as well as "C:"; the path state rewrites the first form to the second.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}
// The escaped spellings count too, so "/a/%2E%2E/b" is shortened just like "/a/../b".
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// ---------------------------------------------------------------------------
// The state machine

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority,
  Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// `segments` holds the path of a hierarchical URL until parse_url joins it. When `opaque` is set
// it stays empty and url.path is written directly.
struct Parsed {
  Url url;
  std::vector<std::string> segments;
  bool opaque = false;
};

// Drops control characters and spaces at both ends, and tabs and line breaks anywhere. Repairing
// the UTF-8 comes last, so that "\xC3\n\xA9" first closes up into one valid character. The parser
// can therefore rely on well-formed text.
std::string preprocess(std::string_view input) {
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return utf8_lossy(out);
}

// Each pass handles one character in the current state. A state that must leave its character to
// the next one does --p, which the loop's ++p cancels; at the end of the input this repeats the
// end step for the new state.
std::expected<Parsed, std::string> run_parser(const std::string& in) {
  Parsed r;
  Url& url = r.url;
  State state = State::SchemeStart;
  // Text gathered for the current part. Each state leaves it empty for the next, except that
  // FileHost hands a drive letter on to Path.
  std::string buffer;
  bool special = false;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  auto shorten_path = [&] {
    if (url.scheme == "file" && r.segments.size() == 1 && is_normalized_windows_drive_letter(r.segments[0])) return;
    if (!r.segments.empty()) r.segments.pop_back();
  };

  // p runs one past the end so the end-of-input step is taken once.
  for (std::size_t p = 0; p <= in.size(); ++p) {
    const bool eof = p == in.size();
    // A NUL may also occur in the input, so the end must be recognised by `eof`, not by the value
    // of `c`.
    const char c = eof ? '\0' : in[p];
    auto remaining_starts_with = [&](char x) { return p + 1 < in.size() && in[p + 1] == x; };

    switch (state) {
      case State::SchemeStart:
        if (!eof && is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::Scheme;
        } else {
          return Fail(kRelativeWithoutBase);
        }
        break;

      case State::Scheme:
        if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(to_lower(c));
        } else if (!eof && c == ':') {
          url.scheme = std::move(buffer);
          // A moved-from string has an unspecified value, so it is cleared before it is used
          // again.
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            // Skips the slash just peeked at; PathOrAuthority then sees what follows it, and a
            // second slash there starts an authority.
            ++p;
          } else {
            r.opaque = true;
            state = State::OpaquePath;
          }
        } else {
          return Fail(kRelativeWithoutBase);
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (!eof && c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (eof || (c != '/' && c != '\\')) {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (!eof && c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (!eof && c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates the username from the password; later ones are
            // encoded as "%3A".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, b, in_userinfo_set);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return Fail(kEmptyHost);
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (!eof && c == ':' && !inside_brackets) {
          if (buffer.empty()) return Fail(kEmptyHost);
          auto host = parse_host(buffer, special);
          if (!host) return Fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return Fail(kEmptyHost);
          auto host = parse_host(buffer, special);
          if (!host) return Fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (!eof && is_digit(c)) {
          buffer.push_back(c);
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so a long number is refused before it can overflow 32
              // bits. Leading zeros are harmless: "0080" is 80.
              if (port > 65535) return Fail(kInvalidPort);
            }
            const auto def = default_port(url.scheme);
            if (def && *def == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return Fail(kInvalidPort);
        }
        break;

      case State::File:
        url.host = std::string();
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = std::string();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return Fail(host.error());
            url.host = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (eof || (c != '/' && c != '\\')) --p;
        } else if (!eof && c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = !eof && (c == '/' || (special && c == '\\'));
          if (is_double_dot(buffer)) {
            shorten_path();
            // A final dot segment leaves an empty one behind to keep the trailing slash: "/a/b/.."
            // gives "/a/", whereas "/a/../b" gives just "/b".
            if (!slash) r.segments.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            r.segments.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme == "file" && r.segments.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            r.segments.push_back(buffer);
          }
          buffer.clear();
          if (!eof && c == '?') {
            url.query = std::string();
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          percent_encode(buffer, c, in_path_set);
        }
        break;

      case State::OpaquePath:
        if (!eof && c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (!eof && c == ' ') {
          // Spaces stay as they are except one directly before '?' or '#': "x:a b ?q" has the path
          // "a b%20".
          url.path += (remaining_starts_with('?') || remaining_starts_with('#')) ? "%20" : " ";
        } else if (!eof) {
          percent_encode(url.path, c, in_c0_set);
        }
        break;

      case State::Query:
        if (eof || c == '#') {
          *url.query += special ? percent_encode_all(buffer, in_special_query_set)
                                : percent_encode_all(buffer, in_query_set);
          buffer.clear();
          if (!eof) {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        if (!eof) percent_encode(*url.fragment, c, in_fragment_set);
        break;
    }
  }
  return r;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  // Compares exactly, so the scheme must be in lower case; run_parser has lower-cased it before
  // asking.
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  // "file" is special but has no default port.
  return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(kTooLong);
  auto parsed = run_parser(preprocess(input));
  if (!parsed) return Fail(parsed.error());
  Url url = std::move(parsed->url);
  // Each segment gets a leading slash, so a and b give "/a/b", one empty segment gives "/", and
  // none gives an empty path.
  if (!parsed->opaque) {
    for (const auto& seg : parsed->segments) {
      url.path.push_back('/');
      url.path += seg;
    }
  }
  return url;
}

std::string serialize_url(const Url& url) {
  std::string out = url.scheme + ":";
  // A present but empty host still writes "//"; only an absent one leaves it out.
  if (url.host) {
    out += "//";
    // A password without a username is written as ":p@", which parses back to the same two fields.
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out.push_back('@');
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (url.path.starts_with("//")) {
    // Keeps a path like "//x" from reading back as an authority.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

std::expected<std::string, std::string> normalize_url(std::string_view input) {
  auto url = parse_url(input);
  if (!url) return std::unexpected(url.error());
  return serialize_url(*url);
}

}  // namespace kavo::util
