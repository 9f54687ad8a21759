// The accessors of the button notice: a host may leave any text pointer of its
// record null, which reads as the empty text.
#include "framework/ulvo_script_helper.h"

ulvo_string ButtonNotice::panel() const { return ulvo_string(record_.panel); }

// A panel id is a few digits: those are read here without a copy of the
// text; anything else (blanks, a sign, a number too long for 32 bits, no
// digit at all) is read by toInt itself.
int32_t ButtonNotice::panelNumber() const {
    const char* text = record_.panel;
    if (text) {
        int32_t number = 0;
        int digits = 0;
        for (; digits < 9 && text[digits] >= '0' && text[digits] <= '9'; ++digits)
            number = number * 10 + (text[digits] - '0');
        if (digits > 0 && text[digits] == '\0') return number;
    }
    return panel().toInt();
}

ulvo_string ButtonNotice::control() const { return ulvo_string(record_.control); }

ulvo_string ButtonNotice::command() const {
    return ulvo_string(record_.event ? record_.event->command : nullptr);
}

ulvo_string ButtonNotice::value() const {
    return ulvo_string(record_.event ? record_.event->value : nullptr);
}
