// SPDX-License-Identifier: MIT
// Text, JSON and encoding helpers. Stateless and safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace box {

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences and unpaired surrogates become
// U+FFFD; nothing is rejected.
std::u16string Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::u16string_view wide);

// n in decimal, as "%d" prints it.
std::string IntToString(int32_t n);

// Body of a JSON string literal for UTF-8 text, without the quotes. With
// keep_line_separators false, U+2028 and U+2029 are escaped too, so the
// literal can sit inside script source.
std::string JsonEscape(std::string_view text, bool keep_line_separators);
// The quoting used for every JSON value the box writes.
std::string JsonQuote(std::string_view text);
// The quoting used for literals placed in script that a page runs.
std::string JsonQuoteForScript(std::string_view text);

// Strict RFC 8259 parse; an object or nothing (parse error, array, scalar).
std::optional<nlohmann::json> ParseJsonObject(std::string_view text);

// Member readers: they parse the text afresh, read one top-level member and
// never fail; anything unusable gives the caller's default.
std::string JsonGetString(std::string_view text, std::string_view key,
                          std::string_view def);
double JsonGetNumber(std::string_view text, std::string_view key, double def);
int32_t JsonGetInt(std::string_view text, std::string_view key, int32_t def);
bool JsonGetBool(std::string_view text, std::string_view key, bool def);

// Percent-encoding of every byte except A-Z a-z 0-9 - _ . ~ (space too).
std::string UrlEncode(std::string_view text);
// Same length; every byte but A-Z a-z 0-9 - _ . becomes "_".
std::string SafeFileName(std::string_view text);
// Standard alphabet with "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Skips every character outside the alphabet; never fails.
std::string Base64Decode(std::string_view text);

// Text from outside (a page, a server) made fit for one run-log line: CR,
// LF, tab and the other control characters (C0, DEL, C1, U+2028, U+2029)
// become escapes ("\r", "\n", "\t", "\xNN", "\uNNNN"), invalid UTF-8
// becomes U+FFFD, and text longer than max_chars characters is cut there
// and ended with "…".
std::string LogSafeText(std::string_view text, size_t max_chars);
// An address for the run log: the value of each query parameter becomes
// "*" ("?ticket=abc&x" -> "?ticket=*&x"); scheme, host, path and fragment
// stay.
std::string RedactUrlQuery(std::string_view url);

}  // namespace box
