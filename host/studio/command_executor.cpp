/*
 * Carries out one parsed host command at a time: execute() clears the outcome, picks a handler
 * from a table indexed by the command, and lets it act on the shared HostState. A handler that
 * needs a panel, control or router resolves it first, and a failed lookup leaves a breach or a
 * note in the outcome. Routes asked for by a router command and routes set off by a panel control
 * both end in HostState::route, which stores the crosspoint and queues a message for watchers.
 * Messages are queued in the outcome and not delivered here.
 */
#include "host/studio/command_executor.h"

#include <algorithm>
#include <array>

#include "host/studio/text.h"

#include "platform/os/input_error.h"

namespace {

// The result of "PS", "PI" and "PR" that succeed: a pointer the script only
// tests against null.
char panelAccepted[] = "OK";

// The text without the blanks at its ends.
std::string_view trim(std::string_view text) {
    // Nearly every text has none.
    if (text.empty() || (text.front() != ' ' && text.back() != ' ')) return text;
    const auto first = text.find_first_not_of(' ');
    // A text of blanks alone must stop here, since substr would throw when given npos as its
    // start.
    if (first == std::string_view::npos) return {};
    // For " a b " first is 1 and the last non-blank is at 3, so 3 - 1 + 1 = 3 characters remain:
    // "a b". The result is a view into the caller's text.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Why a panel file named with a grave accent may not be found: a script sends
// each single quote of a text as one, so a folder whose path holds an
// apostrophe cannot be named in a command. Empty when that is not the cause.
std::string apostropheHint(const std::filesystem::path& path) {
    std::string meant = path.string();
    if (meant.find('`') == std::string::npos) return {};
    // Every grave accent is turned back, including one that really belongs to the path, so the
    // hint is given only if the resulting path exists.
    std::replace(meant.begin(), meant.end(), '`', '\'');
    if (!std::filesystem::exists(meant)) return {};
    return " (" + meant +
           " exists: a command cannot hold a single quote, so the script sent each as `; "
           "use a panels folder whose path has no apostrophe)";
}

}  // namespace

// The index yields a position in byId_, not a panel, so the two must be built together. The
// pointer is not owning and ends when another panel is loaded under the same id.
Panel* HostState::panel(std::string_view id) const {
    const uint32_t found = idIndex_.find(id, [this](std::size_t at) { return byId_[at].first; });
    return found == NameIndex::none ? nullptr : byId_[found].second;
}

Panel& HostState::load(const std::string& id, std::unique_ptr<Panel> panel) {
    // The reference is taken before the pointer is moved into the map; the panel object itself
    // does not move, so it stays valid to return.
    Panel& loaded = *panel;
    // This destroys a panel loaded earlier under the same id, so pointers to it or to its controls
    // must not be used after this call.
    panels_[id] = std::move(panel);
    // The list is rebuilt even when an id is merely replaced, because its entry would still point
    // to the destroyed panel. The names can be views because map keys stay where they are.
    byId_.clear();
    for (const auto& [name, each] : panels_) byId_.emplace_back(name, each.get());
    idIndex_.build(byId_.size(), [this](std::size_t at) { return byId_[at].first; });
    ++panelsLoaded;
    ++layoutChanges;
    return loaded;
}

void HostState::startTimer(int32_t id, int32_t interval) {
    // With the clock at 1000 and an interval of 250 the timer is due at 1250. A restart also takes
    // a new start number, so it goes behind timers already waiting for the same time.
    const HostTimer timer{interval, now + interval, ++timersStarted};
    if (const auto running = timers.find(id); running != timers.end()) {
        running->second = timer;
    } else if (spareTimer_) {
        // A key can be changed only while its node is outside the map. The id was just found to be
        // absent, so the insert takes the node in and leaves spareTimer_ empty.
        spareTimer_.key() = id;
        spareTimer_.mapped() = timer;
        timers.insert(std::move(spareTimer_));
    } else {
        timers.emplace(id, timer);
    }
}

void HostState::stopTimer(int32_t id) {
    // An id that is not running gives an empty node, which must not overwrite the spare. At most
    // one spare is kept; storing a second frees the first.
    auto stopped = timers.extract(id);
    if (stopped) spareTimer_ = std::move(stopped);
}

// Nothing is checked here: callers must have confirmed that the router has this source and
// destination. Setting the source that is already there still raises a message when the
// destination is watched.
void HostState::route(Device& device, int32_t source, int32_t destination, MessageList& raised) {
    device.crosspoints[destination] = source;
    if (!device.watched(destination)) return;
    HostMessage& report = raised.add();
    report.type = ulvo_revertive;
    report.device = device.number;
    report.index = destination;
    report.value = source;
    device.sourceNameInto(source, report.info);
}

// Each field needs its reset here, because one outcome is used for many commands and a value left
// behind would look like the result of the next one.
void CommandOutcome::clear() {
    result = nullptr;
    reading = replied = closing = false;
    reply.clear();
    notes.clear();
    breaches.clear();
    raised.clear();
    effects.routes.clear();
    effects.switched.reset();
    inputError.reset();
}

template <typename... Parts>
void CommandExecutor::note(CommandOutcome& outcome, const Parts&... parts) {
    // The text is joined only when notes are on, but the arguments are evaluated by the caller
    // either way, so they should be cheap and free of side effects.
    if (noting_) outcome.notes.push_back(joined(parts...));
}

Panel* CommandExecutor::addressedPanel(const CommandText& command, std::size_t field,
                                       CommandOutcome& outcome) {
    Panel* target = state_.panel(command.text(field));
    if (!target)
        outcome.breaches.push_back({Rule::loadedPanel, joined(command.word, " addresses panel ",
                                                              command.text(field), ", which is not loaded")});
    return target;
}

ControlState* CommandExecutor::addressedControl(const CommandText& command, std::size_t panelField,
                                                CommandOutcome& outcome, Panel** owner) {
    Panel* target = addressedPanel(command, panelField, outcome);
    if (!target) return nullptr;
    // The control's name is expected in the field right after the panel's: fields 0 and 1 for a
    // switch, 1 and 2 for a property setting.
    const std::string_view name = command.text(panelField + 1);
    ControlState* control = target->find(name);
    if (!control)
        outcome.breaches.push_back(
            {Rule::knownControl, joined(command.word, " addresses control ", name, ", which panel ",
                                        target->id(), " (", target->file().path, ") does not carry")});
    // The owner is set even when the control is unknown, but left untouched when the panel is, so
    // callers start it at null and test the returned control.
    if (owner) *owner = target;
    return control;
}

// A panel already loaded from the same path is kept with the state of its controls, and its file
// is not read again. Otherwise the new file is read completely before anything is replaced, so a
// failed read leaves the old panel in place.
Panel* CommandExecutor::showOrLoad(std::string_view id, std::string_view file, bool show,
                                   CommandOutcome& outcome) {
    const std::string& path = panelPath(file);
    Panel* known = state_.panel(id);
    if (!known || known->file().path != path) {
        PanelDeclaration declared;
        try {
            declared = readPanelFile(path);
        } catch (const InputError& error) {
            outcome.inputError =
                InputError(error.where(), joined("panel ", id, " cannot be ", show ? "shown" : "loaded", ": ",
                                                 error.message(), apostropheHint(path)));
            return nullptr;
        }
        // The old path has to be noted before load(), which destroys the panel that holds it.
        if (known) note(outcome, "panel ", id, " now holds ", path, " instead of ", known->file().path);
        const std::string name(id);
        known = &state_.load(name, std::make_unique<Panel>(name, std::move(declared)));
    }
    // Loading without showing does not hide a panel that is already up, and showing it twice
    // counts as one layout change.
    if (show && !known->shown) {
        known->shown = true;
        ++state_.layoutChanges;
    }
    return known;
}

const std::string& CommandExecutor::panelPath(std::string_view file) {
    const auto known = panelPaths_.find(file);
    if (known != panelPaths_.end()) return known->second;
    // A script names a handful of files; one naming ever new ones is not
    // remembered without end.
    constexpr std::size_t remembered = 64;
    // The 65th different name empties the whole cache, which also ends any reference returned
    // earlier; callers must be done with one path before asking for the next.
    if (panelPaths_.size() == remembered) panelPaths_.clear();
    // A bare file name is looked for in the panels folder; a path (the script's
    // path text before it) stands as given.
    const std::filesystem::path named(file);
    // With the folder "panels", "main.pnl" becomes "panels/main.pnl", while "sub/main.pnl" has a
    // parent and is left alone. Without a panels folder a bare name is also used as it is.
    const bool bare = !named.has_parent_path();
    const std::filesystem::path path =
        bare && !state_.panelsFolder.empty() ? state_.panelsFolder / named : named;
    return panelPaths_.emplace(std::string(file), path.string()).first->second;
}

// ---- one handler a command word

void CommandExecutor::lookUpDevice(const CommandText& command, CommandOutcome& outcome) {
    if (const Device* device = state_.studio.device(command.text(0))) {
        // An unknown name leaves replied false, which the script receives as null rather than as
        // an empty text. Device 12 with offset 3 answers "12 3", and with offset 0 just "12".
        outcome.replyWith(joined(device->number));
        if (device->offset) append(outcome.reply, ' ', device->offset);
    } else {
        note(outcome, "the studio has no instrument called '", command.text(0), "'");
    }
}

void CommandExecutor::readName(const CommandText& command, CommandOutcome& outcome) {
    const Device* device = state_.studio.device(command.number(0));
    const int32_t database = command.number(1), index = command.number(2);
    if (!device) {
        note(outcome, "the studio has no device ", command.text(0));
    } else if (device->entryInto(database, index, outcome.reply)) {
        outcome.replied = true;
    } else if (index >= 1 && index <= device->size(database)) {
        // An index inside the database without a text gives an empty reply, one outside it gives
        // none. With a size of 10, index 7 without a text answers "", index 11 answers null.
        outcome.replyWith({});
    } else {
        note(outcome, device->name, " database ", command.text(1), " has no entry ", command.text(2));
    }
}

void CommandExecutor::getProperty(const CommandText& command, CommandOutcome& outcome) {
    Panel* owner = nullptr;
    if (const ControlState* control = addressedControl(command, 0, outcome, &owner))
        outcome.replyWith(owner->propertyReply(*control, command.text(2)));
}

void CommandExecutor::listControls(const CommandText& command, CommandOutcome& outcome) {
    const Panel* target = addressedPanel(command, 0, outcome);
    if (!target) return;
    // The reply is given before the search, so a panel without matching controls answers with an
    // empty list and only an unknown panel answers null.
    outcome.replyWith({});
    for (const auto& control : target->controls()) {
        // An empty prefix matches every control. With "btn", the controls btn1, lbl and btn2 give
        // "btn1,btn2".
        if (!control.declared->name.starts_with(command.text(1))) continue;
        if (!outcome.reply.empty()) outcome.reply += ',';
        outcome.reply += control.declared->name;
    }
}

void CommandExecutor::showPanel(const CommandText& command, CommandOutcome& outcome) {
    // The result stays null when the file cannot be read, and the outcome then carries the input
    // error.
    if (showOrLoad(command.text(0), command.text(1), true, outcome)) outcome.result = panelAccepted;
}

void CommandExecutor::loadPanel(const CommandText& command, CommandOutcome& outcome) {
    if (showOrLoad(command.text(0), command.text(1), false, outcome)) outcome.result = panelAccepted;
}

void CommandExecutor::removePanel(const CommandText& command, CommandOutcome& outcome) {
    if (Panel* target = state_.panel(command.text(0))) {
        // The count depends on the old state, so it comes before the flag is cleared. The panel is
        // only hidden: it stays loaded, keeps its controls' state and can be shown again without
        // reading its file.
        state_.layoutChanges += target->shown ? 1 : 0;
        target->shown = false;
        outcome.result = panelAccepted;
    } else {
        note(outcome, "panel ", command.text(0), " is not loaded; there is nothing to remove");
    }
}

void CommandExecutor::setProperty(const CommandText& command, CommandOutcome& outcome) {
    Panel* owner = nullptr;
    ControlState* control = addressedControl(command, 1, outcome, &owner);
    if (!control) return;
    const std::string_view setting = command.text(0);
    // The '=' comes a few bytes in, where a call to find it costs more than looking.
    std::size_t equals = 0;
    while (equals < setting.size() && setting[equals] != '=') ++equals;
    if (equals == setting.size()) equals = std::string_view::npos;
    // "colour = red" sets colour to "red", and "text=a=b" sets text to "a=b", as only the first
    // '=' divides. Without one the whole field becomes the text property, its blanks kept.
    const std::string_view name = equals == std::string_view::npos ? "text" : trim(setting.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? setting : trim(setting.substr(equals + 1));
    Reaction reaction = owner->setProperty(*control, name, value, state_.studio, state_.now);
    // This replaces the outcome's notes, so a note of this handler has to come after it. Looking
    // up the control leaves breaches but no notes.
    if (noting_) outcome.notes = std::move(reaction.notes);
    // Button messages are queued before the route is made, so they precede its revertive.
    for (const auto& raised : reaction.events) {
        HostMessage& message = outcome.raised.add();
        message.type = ulvo_button;
        message.panel = owner->id();
        message.control = control->declared->name;
        message.event = raised;
    }
    if (!reaction.route) return;
    const auto [source, destination] = *reaction.route;
    const ControlDeclaration& selector = *control->declared;
    Device* device = state_.studio.device(selector.device);
    // The device is tested first because the control may name one the studio lacks. A refused
    // route is still told as an effect, with made false.
    const bool made = device && device->hasDestination(destination) && device->hasSource(source);
    if (tellingEffects_)
        outcome.effects.routes.push_back(
            {selector.device, device ? device->number : 0, source, destination, {}, selector.name, made});
    if (made) {
        note(outcome, selector.name, " routes source ", source, " to destination ", destination, " on ",
             device->name);
        state_.route(*device, source, destination, outcome.raised);
    } else {
        note(outcome, selector.name, " cannot route source ", source, " on '", selector.device, "'");
    }
}

void CommandExecutor::switchControl(const CommandText& command, CommandOutcome& outcome, bool enabled) {
    Panel* owner = nullptr;
    ControlState* control = addressedControl(command, 0, outcome, &owner);
    if (!control) return;
    // Only a real change moves the counters, whereas the effect below is told even when the
    // control was already in the wanted state.
    if (control->enabled != enabled) {
        ++owner->switched;
        ++state_.layoutChanges;
    }
    control->enabled = enabled;
    if (!tellingEffects_) return;
    ControlSwitched& switched = outcome.effects.switched.emplace();
    switched.panel = command.text(0);
    switched.control = command.text(1);
    switched.enabled = enabled;
}

void CommandExecutor::enableControl(const CommandText& command, CommandOutcome& outcome) {
    switchControl(command, outcome, true);
}

void CommandExecutor::disableControl(const CommandText& command, CommandOutcome& outcome) {
    switchControl(command, outcome, false);
}

void CommandExecutor::startOrStopTimer(const CommandText& command, CommandOutcome& outcome) {
    const int32_t id = command.number(0);
    // A missing interval counts as 0, and 0 or less stops the timer. Only an interval that was
    // actually given is noted.
    const int32_t interval = command.fields.size() > 1 ? command.number(1) : 0;
    if (interval > 0) {
        state_.startTimer(id, interval);
        return;
    }
    if (command.fields.size() > 1) note(outcome, "an interval of ", command.text(1), " stops the timer");
    state_.stopTimer(id);
}

Device* CommandExecutor::addressedRouter(const CommandText& command, CommandOutcome& outcome) {
    Device* device = state_.studio.device(command.number(0));
    // An unknown number and a device that is no router are treated alike: both give null and a
    // note, not a breach.
    if (device && device->router) return device;
    note(outcome, "the studio has no router ", command.text(0), "; ", command.word, " does nothing");
    return nullptr;
}

void CommandExecutor::watchRouter(const CommandText& command, CommandOutcome& outcome) {
    Device* device = addressedRouter(command, outcome);
    if (!device) return;
    // A command of four fields adds its range to those watched; any other count replaces them all.
    // Overlapping ranges still give one message a route, since route() asks just once whether the
    // destination is watched.
    const bool adding = command.fields.size() == 4;
    if (!adding) device->watches.clear();
    device->watches.push_back({command.number(1), command.number(2)});
}

void CommandExecutor::pollRouter(const CommandText& command, CommandOutcome& outcome) {
    const Device* device = addressedRouter(command, outcome);
    if (!device) return;
    // The range is cut to the router's destinations: 0 to 500 on a router with 32 becomes 1 to 32,
    // while 40 to 50 becomes 40 to 32 and raises nothing.
    const int32_t first = std::max(command.number(1), 1);
    const int32_t last = std::min(command.number(2), device->size(1));
    if (first > last) return;
    HostMessage& answer = outcome.raised.add();
    answer.type = ulvo_revertive;
    answer.device = device->number;
    answer.index = first;
    answer.poll = true;
    answer.through = last;
}

void CommandExecutor::unwatchRouter(const CommandText& command, CommandOutcome& outcome) {
    if (Device* device = addressedRouter(command, outcome)) device->watches.clear();
}

void CommandExecutor::makeRoute(const CommandText& command, CommandOutcome& outcome) {
    Device* device = addressedRouter(command, outcome);
    const int32_t source = command.number(1), destination = command.number(2);
    const bool made = device && device->hasDestination(destination) && device->hasSource(source);
    if (tellingEffects_) {
        // The device is looked up again without the router test, so the effect can name a device
        // that is not a router. For an unknown number it holds the text from the command.
        const Device* named = state_.studio.device(command.number(0));
        RouteDone& route = outcome.effects.routes.emplace_back();
        route.router = named ? std::string_view(named->name) : command.text(0);
        route.device = command.number(0);
        route.source = source;
        route.destination = destination;
        if (command.fields.size() > 3) route.levels = command.text(3);
        route.made = made;
    }
    // This return waits until the effect is told, so that followers also hear of a route to an
    // unknown router; addressedRouter has already noted the cause.
    if (!device) return;
    if (made) {
        state_.route(*device, source, destination, outcome.raised);
    } else {
        note(outcome, device->name, " has no crosspoint from source ", command.text(1), " to destination ",
             command.text(2), "; the route is not made");
    }
}

void CommandExecutor::closing(const CommandText&, CommandOutcome& outcome) { outcome.closing = true; }

void CommandExecutor::execute(const CommandText& command, CommandOutcome& outcome) {
    // The command words with their handlers; the table of host commands says
    // which of them get a reply handed out.
    struct Handler {
        HostCommand command;
        void (CommandExecutor::*run)(const CommandText&, CommandOutcome&);
    };
    static constexpr Handler handlers[] = {
        {HostCommand::SD, &CommandExecutor::lookUpDevice},
        {HostCommand::RN, &CommandExecutor::readName},
        {HostCommand::TG, &CommandExecutor::getProperty},
        {HostCommand::XI, &CommandExecutor::listControls},
        {HostCommand::PS, &CommandExecutor::showPanel},
        {HostCommand::PI, &CommandExecutor::loadPanel},
        {HostCommand::PR, &CommandExecutor::removePanel},
        {HostCommand::TP, &CommandExecutor::setProperty},
        {HostCommand::CE, &CommandExecutor::enableControl},
        {HostCommand::CD, &CommandExecutor::disableControl},
        {HostCommand::ET, &CommandExecutor::startOrStopTimer},
        {HostCommand::RR, &CommandExecutor::watchRouter},
        {HostCommand::RP, &CommandExecutor::pollRouter},
        {HostCommand::RU, &CommandExecutor::unwatchRouter},
        {HostCommand::RC, &CommandExecutor::makeRoute},
        {HostCommand::AS, &CommandExecutor::closing},
    };
    // The same handlers by command, in the order of the table.
    static constexpr auto byCommand = [] {
        // Entries start as null pointers, so a command without a handler runs nothing. The table
        // is made at compile time, where an index beyond hostCommandCount would not compile.
        std::array<void (CommandExecutor::*)(const CommandText&, CommandOutcome&), hostCommandCount> run{};
        for (const auto& handler : handlers) run[static_cast<std::size_t>(handler.command)] = handler.run;
        return run;
    }();
    outcome.clear();
    // This must follow clear(), which resets it. It reads the command's form, so the command has
    // to come from a successful parse.
    outcome.reading = handsBack(command.form->reply);
    if (const auto run = byCommand[static_cast<std::size_t>(command.form->command)])
        (this->*run)(command, outcome);
}
