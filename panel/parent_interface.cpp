// What the parent panel may ask of the script.
#include "panel/kavrin.h"

namespace {

// A reply list of one entry, one entry a line: the entry itself.
ulvo_string listText(const ulvo_string& entry) { return entry; }

// One parameter as the parent reads it: "NAME=VALUE".
ulvo_string setting(const char* name, const ulvo_string& value) { return ulvo_string(name) + "=" + value; }

}  // namespace

// The first command word that matches decides; the instance text is stored
// but never reported.
ulvo_string Kavrin::onParent(ParentNotice& notice) {
    const ulvo_string command = notice.command();
    const ulvo_string value = notice.value();
    if (command == "return") {
        if (value == "all") return listText(setting("myParam", myParam));
        if (value == "myParam") return setting("myParam", myParam);
        return ulvo_string();
    }
    if (command == "instance") {
        if (value != instance) instance = value;
        return ulvo_string();
    }
    if (command == "myParam") {
        myParam = value;
        return ulvo_string();
    }
    if (command == "_events") return listText("notify=*");
    if (command == "_commands") return listText("myParam=[value]");
    return ulvo_string();
}
