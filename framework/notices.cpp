// The accessors of the button notice: a host may leave any text pointer of its
// record null, which reads as the empty text.
#include "framework/ulvo_script_helper.h"

ulvo_string ButtonNotice::panel() const { return ulvo_string(record_.panel); }

ulvo_string ButtonNotice::control() const { return ulvo_string(record_.control); }

ulvo_string ButtonNotice::command() const {
    return ulvo_string(record_.event ? record_.event->command : nullptr);
}

ulvo_string ButtonNotice::value() const {
    return ulvo_string(record_.event ? record_.event->value : nullptr);
}
