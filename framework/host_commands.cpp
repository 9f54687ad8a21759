// The host commands: each builds its text, sends it, and takes over the reply
// of the reading commands, handing it back inside the same operation.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "framework/ulvo_script_helper.h"
#include "platform/os/ulvo_os.h"

namespace {

// What textGet reports when the host answers for another property: %1 the
// name returned, %2 the one asked for, %3 the whole reply, %4 the control,
// %5 the panel.
constexpr const char* textGetMismatch =
    "textGet: value returned \"%1\" was not the value requested \"%2\" "
    "(value returned was \"%3\" from control \"%4\", on panel \"%5\")";

// A text argument inside the quotes of its field.
struct Inner {
    explicit Inner(const ulvo_string& argument) : text(argument.view()) {}
    std::string_view text;
};
// A text argument as a quoted field of its own.
struct Quoted {
    explicit Quoted(const ulvo_string& argument) : text(argument.view()) {}
    std::string_view text;
};

// One command text. Short commands stay in the inline buffer; only a long
// text argument moves the command to the heap.
class CommandText {
public:
    CommandText() { inline_[0] = '\0'; }
    CommandText(const CommandText&) = delete;
    CommandText& operator=(const CommandText&) = delete;
    ~CommandText() {
        if (text_ != inline_) delete[] text_;
    }

    CommandText& operator<<(const char* piece) {
        append(piece, std::strlen(piece));
        return *this;
    }
    CommandText& operator<<(int64_t number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        append(digits, static_cast<std::size_t>(end - digits));
        return *this;
    }
    // A single quote of the argument's own would end its field early and let
    // the rest of the text act as further fields, so it goes as a grave accent.
    CommandText& operator<<(Inner argument) {
        appendArgument(argument.text);
        return *this;
    }
    CommandText& operator<<(Quoted argument) {
        append("'", 1);
        appendArgument(argument.text);
        append("'", 1);
        return *this;
    }

    const char* c_str() const { return text_; }

private:
    void appendArgument(std::string_view argument) {
        const std::size_t start = size_;
        append(argument.data(), argument.size());
        if (argument.find('\'') == std::string_view::npos) return;
        for (std::size_t i = start; i < size_; ++i) {
            if (text_[i] == '\'') text_[i] = '`';
        }
    }
    void append(const char* piece, std::size_t size) {
        if (size_ + size + 1 > capacity_) grow(size_ + size + 1);
        std::memcpy(text_ + size_, piece, size);
        size_ += size;
        text_[size_] = '\0';
    }
    void grow(std::size_t needed) {
        const std::size_t capacity = needed > 2 * capacity_ ? needed : 2 * capacity_;
        char* text = new char[capacity];
        std::memcpy(text, text_, size_ + 1);
        if (text_ != inline_) delete[] text_;
        text_ = text;
        capacity_ = capacity;
    }

    // Every command of up to 255 characters is built without the heap.
    char inline_[256];
    char* text_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = sizeof inline_;
};

// The panel commands share one form: "XX 'id' 'file'" with the optional extra.
void buildPanelCommand(CommandText& command, const char* word, const ulvo_string& panel,
                       const ulvo_string& path, const ulvo_string& file, const ulvo_string& extra) {
    command << word << " " << Quoted{panel} << " '";
    if (!path.isEmpty()) command << Inner{path} << "/";
    command << Inner{file} << "'";
    if (!extra.isEmpty()) command << " " << Quoted{extra};
}

// The number at the start of a text, read as atoi reads it.
int32_t leadingNumber(const char* text) { return ulvo_string(text).toInt(); }

}  // namespace

bool ulvo_script_helper::showPanel(const ulvo_string& panel, const ulvo_string& file,
                                   const ulvo_string& extra) {
    if (!host) return true;
    CommandText command;
    buildPanelCommand(command, "PS", panel, scriptPath, file, extra);
    return send(command.c_str()) != nullptr;
}

bool ulvo_script_helper::loadPanel(const ulvo_string& panel, const ulvo_string& file,
                                   const ulvo_string& extra) {
    if (!host) return true;
    CommandText command;
    buildPanelCommand(command, "PI", panel, scriptPath, file, extra);
    return send(command.c_str()) != nullptr;
}

bool ulvo_script_helper::removePanel(const ulvo_string& panel) {
    if (!host) return true;
    CommandText command;
    command << "PR " << Quoted{panel};
    return send(command.c_str()) != nullptr;
}

void ulvo_script_helper::setControlProperty(const ulvo_string& property, const ulvo_string& value,
                                            const ulvo_string& panel, const ulvo_string& control) {
    if (!host) return;
    CommandText command;
    command << "TP '" << Inner{property} << "=" << Inner{value} << "' " << Quoted{panel} << " "
            << Quoted{control};
    send(command.c_str());
}

void ulvo_script_helper::setControlText(const ulvo_string& text, const ulvo_string& panel,
                                        const ulvo_string& control) {
    if (!host) return;
    CommandText command;
    command << "TP " << Quoted{text} << " " << Quoted{panel} << " " << Quoted{control};
    send(command.c_str());
}

void ulvo_script_helper::textGet(const ulvo_string& property, const ulvo_string& panel,
                                 const ulvo_string& control, ulvo_string& result) {
    if (!host) {
        result = "";
        return;
    }
    CommandText command;
    command << "TG " << Quoted{panel} << " " << Quoted{control} << " " << Quoted{property};
    char* reply = send(command.c_str());
    if (!reply) {
        result = "";
        return;
    }
    const ulvo_string whole(reply);
    release(reply);
    if (property == "all") {
        result = whole;
        return;
    }
    ulvo_string name;
    ulvo_string value;
    whole.split('=', name, value);
    if (name == property) {
        result = value;
        return;
    }
    debugMessage(textGetMismatch, name, property, whole, control, panel, "", "", "", "");
    result = "";
}

void ulvo_script_helper::enableControl(const ulvo_string& panel, const ulvo_string& control) {
    if (!host) return;
    CommandText command;
    command << "CE " << Quoted{panel} << " " << Quoted{control};
    send(command.c_str());
}

void ulvo_script_helper::disableControl(const ulvo_string& panel, const ulvo_string& control) {
    if (!host) return;
    CommandText command;
    command << "CD " << Quoted{panel} << " " << Quoted{control};
    send(command.c_str());
}

void ulvo_script_helper::startTimer(int32_t id, int32_t interval) {
    if (!host) return;
    CommandText command;
    command << "ET " << int64_t{id};
    if (interval != 0) command << " " << int64_t{interval};
    send(command.c_str());
}

// Stopping and starting without an interval are the same command.
void ulvo_script_helper::stopTimer(int32_t id) { startTimer(id, 0); }

void ulvo_script_helper::watchRouter(int32_t device, int64_t first, int64_t last, bool add) {
    if (!host) return;
    CommandText command;
    command << "RR " << int64_t{device} << " " << first << " " << last;
    if (add) command << " 'ADD'";
    send(command.c_str());
}

void ulvo_script_helper::pollRouter(int32_t device, int64_t first, int64_t last) {
    if (!host) return;
    CommandText command;
    command << "RP " << int64_t{device} << " " << first << " " << last;
    send(command.c_str());
}

void ulvo_script_helper::unwatchRouter(int32_t device) {
    if (!host) return;
    CommandText command;
    command << "RU " << int64_t{device};
    send(command.c_str());
}

void ulvo_script_helper::makeRoute(int32_t device, int32_t source, int32_t destination,
                                   const ulvo_string& levels, bool final) {
    if (!host) return;
    CommandText command;
    command << "RC " << int64_t{device} << " " << int64_t{source} << " " << int64_t{destination} << " ',"
            << Inner{levels} << "' " << (final ? "1" : "0");
    send(command.c_str());
}

void ulvo_script_helper::readDatabaseName(int32_t device, int32_t database, int64_t index,
                                          ulvo_string& result) {
    if (!host) return;
    CommandText command;
    command << "RN " << int64_t{device} << " " << int64_t{database} << " " << index;
    char* reply = send(command.c_str());
    if (reply) result = reply;
    // The host expects this reply back even when there was none.
    release(reply);
}

bool ulvo_script_helper::lookupDevice(const ulvo_string& name, int32_t* device, int32_t* offset) {
    if (device) *device = 0;
    if (offset) *offset = 0;
    if (!host) return false;
    CommandText command;
    command << "SD " << Quoted{name};
    char* reply = send(command.c_str());
    if (!reply) return false;
    {
        const decodeULVOString fields(reply, '\'');
        if (device) *device = leadingNumber(fields.fields[0]);
        if (offset) *offset = leadingNumber(fields.fields[1]);
    }
    release(reply);
    return true;
}

ulvo_stringlist ulvo_script_helper::findControls(const ulvo_string& panel, const ulvo_string& prefix) {
    if (!host) return ulvo_stringlist();
    CommandText command;
    command << "XI " << Quoted{panel} << " " << Quoted{prefix};
    char* reply = send(command.c_str());
    if (!reply) return ulvo_stringlist();
    ulvo_stringlist controls(reply, ',');
    release(reply);
    return controls;
}

int32_t ulvo_script_helper::readDatabaseSize(int32_t device, int32_t database) {
    const char* root = ulvo_os::environment("QV_ROOT");
    const char* system = ulvo_os::environment("QV_SYSTEM");
    if (!root || !system) return 0;
    char key[256];
    char file[256];
    char path[260];
    std::snprintf(key, sizeof key, "DatabaseSize_%d", static_cast<int>(database));
    std::snprintf(file, sizeof file, "dev_%03d.ini", static_cast<int>(device));
    const int length = std::snprintf(path, sizeof path, "%s\\%s\\config\\system\\%s", root, system, file);
    // A path that does not fit would name another file than the device's.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return 0;
    char value[256];
    if (ulvo_os::readProfileString("Database", key, "0", value, sizeof value, path) == 0) return 0;
    return leadingNumber(value);
}

void ulvo_script_helper::debugMessage(const ulvo_string& format, const ulvo_string& a1, const ulvo_string& a2,
                                      const ulvo_string& a3, const ulvo_string& a4, const ulvo_string& a5,
                                      const ulvo_string& a6, const ulvo_string& a7, const ulvo_string& a8,
                                      const ulvo_string& a9) {
    const ulvo_string message =
        format.arg(a1).arg(a2).arg(a3).arg(a4).arg(a5).arg(a6).arg(a7).arg(a8).arg(a9);
    ulvo_os::debugOutput(message.c_str());
}
