#pragma once
// Text functions shared by forms, record builders and screens. They hold no state and may run
// on any thread. Texts are UTF-8.
#include <optional>
#include <string>

namespace norvanta {

// True when the whole text is an e-mail address (letter case ignored).
bool isValidEmail(const std::string& text);
// True when nothing is left once white space and line breaks are removed from both ends
// ("", " ", "\t\n" are empty here).
bool isEmpty(const std::string& text);
// The text with white space and line breaks (Unicode spaces, tab, line feed, vertical tab,
// form feed, carriage return, next line, line and paragraph separators) removed from both ends.
std::string trimmed(const std::string& text);

// Percent-encoding for free texts sent to the back end: ASCII letters and digits and
// - . _ ~ ! $ & ' ( ) * + , ; = stay, every other byte of the UTF-8 form becomes "%XX"
// (upper-case hex). Bytes that are not UTF-8 are first replaced by U+FFFD, as a text read by
// the platform would hold, so decodeEmoji always gives back what was encoded.
std::string encodeEmoji(const std::string& text);
// Every "%XX" replaced by its byte; the text unchanged when it is not valid percent-encoding
// (a "%" without two hex digits after it) or the bytes are not UTF-8.
std::string decodeEmoji(const std::string& text);

// A number's standard decimal text: the shortest text that reads back as the same value, with
// ".0" on whole numbers (52.5, 13.0, 0.0), as coordinates are sent.
std::string decimalText(double value);

// The chat id of two users: with `forGroup`, the receiver's id (the group's id). Otherwise
// both ids are read as 64-bit signed decimal integers and the numerically smaller one's text
// comes first, then "_", then the other's (equal numbers: the receiver's text first), so
// both users derive the same id. Absent when an id is not such an integer: it cannot be
// ordered, and no chat may be named after it.
std::optional<std::string> uniqueChatId(const std::string& senderId, const std::string& receiverId, bool forGroup);

// True when `first` and `second` are equal; `text` plays no part.
bool passWordNotMatch(const std::string& text, const std::string& first, const std::string& second);
// The characters (user-perceived characters, counted from 0) from `from` up to, not
// including, `to`. "" when `from` lies at or beyond the end, or when `from` is negative or
// `to` lies before `from`; `to` beyond the end means up to the end.
std::string substring(const std::string& text, long from, long to);
// The UTF-8 text that `text` encodes in Base64, characters outside the alphabet skipped;
// `text` unchanged when it is not Base64 or does not decode to UTF-8.
std::string base64Decoded(const std::string& text);

}  // namespace norvanta
