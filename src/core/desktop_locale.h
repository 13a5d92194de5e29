// The process locale of the desktop program, set once before the toolkit starts. GTK's own texts
// (file dialogs, the date picker's calendar) follow the desktop's language; numbers always read
// and print with a decimal point, whatever the desktop's convention, because they go into SQL
// text, sheets and JSON. Not thread safe: call it first thing on the main thread.
#pragma once
#include <string>

namespace hv {

// Applies the desktop's locale (LC_ALL, else the LC_* variables, else LANG). When the C library
// lacks the locale asked for (not generated on this machine), falls back to C.UTF-8 and keeps
// the translated messages in the asked-for language through LANGUAGE, unless LANGUAGE is set
// already. LC_NUMERIC stays "C". Answers the locale name now in effect for LC_MESSAGES.
std::string ApplyDesktopLocale();

}  // namespace hv
