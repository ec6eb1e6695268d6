#pragma once
// The WebDriver key codes (Unicode private-use characters, UTF-8 encoded) for send_keys and key
// actions. Concatenate them with text: Keys::CONTROL + Keys::HOME holds Control while Home is typed.
#include <string>

namespace vx::webdriver::Keys {

inline const std::string NULL_KEY = "\xee\x80\x80";  // U+E000: releases held modifiers
inline const std::string CANCEL = "\xee\x80\x81";    // U+E001
inline const std::string HELP = "\xee\x80\x82";      // U+E002
inline const std::string BACKSPACE = "\xee\x80\x83"; // U+E003
inline const std::string TAB = "\xee\x80\x84";       // U+E004
inline const std::string CLEAR = "\xee\x80\x85";     // U+E005
inline const std::string RETURN = "\xee\x80\x86";    // U+E006
inline const std::string ENTER = "\xee\x80\x87";     // U+E007
inline const std::string SHIFT = "\xee\x80\x88";     // U+E008
inline const std::string CONTROL = "\xee\x80\x89";   // U+E009
inline const std::string ALT = "\xee\x80\x8a";       // U+E00A
inline const std::string PAUSE = "\xee\x80\x8b";     // U+E00B
inline const std::string ESCAPE = "\xee\x80\x8c";    // U+E00C
inline const std::string SPACE = "\xee\x80\x8d";     // U+E00D
inline const std::string PAGE_UP = "\xee\x80\x8e";   // U+E00E
inline const std::string PAGE_DOWN = "\xee\x80\x8f"; // U+E00F
inline const std::string END = "\xee\x80\x90";       // U+E010
inline const std::string HOME = "\xee\x80\x91";      // U+E011
inline const std::string LEFT = "\xee\x80\x92";      // U+E012
inline const std::string UP = "\xee\x80\x93";        // U+E013
inline const std::string RIGHT = "\xee\x80\x94";     // U+E014
inline const std::string DOWN = "\xee\x80\x95";      // U+E015
inline const std::string INSERT = "\xee\x80\x96";    // U+E016
inline const std::string DELETE = "\xee\x80\x97";    // U+E017
inline const std::string SEMICOLON = "\xee\x80\x98"; // U+E018
inline const std::string EQUALS = "\xee\x80\x99";    // U+E019
inline const std::string F1 = "\xee\x80\xb1";        // U+E031
inline const std::string F5 = "\xee\x80\xb5";        // U+E035
inline const std::string F12 = "\xee\x80\xbc";       // U+E03C
inline const std::string META = "\xee\x80\xbd";      // U+E03D

} // namespace vx::webdriver::Keys
