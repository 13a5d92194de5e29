// libpq's and the C library's texts in their original wording on the calling thread, whatever
// language the desktop set: the connection failure texts are read for what went wrong
// (server_settings' connectFailureText), and under a Chinese desktop Debian's libpq and libc
// translations would hide that. Only this thread and only for the guard's lifetime: no
// environment variable is touched, other threads (the window, dialogs) keep their language.
#pragma once
#include <clocale>

namespace hv {

class UntranslatedMessages {
public:
    UntranslatedMessages() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
        if (c_) before_ = uselocale(c_);
    }
    ~UntranslatedMessages() {
        if (!c_) return;
        uselocale(before_);
        freelocale(c_);
    }
    UntranslatedMessages(const UntranslatedMessages&) = delete;
    UntranslatedMessages& operator=(const UntranslatedMessages&) = delete;

private:
    locale_t c_;
    locale_t before_ = LC_GLOBAL_LOCALE;
};

}  // namespace hv
