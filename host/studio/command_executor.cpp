#include "host/studio/command_executor.h"

#include <algorithm>

#include "platform/os/input_error.h"

namespace {

// The result of "PS", "PI" and "PR" that succeed: a pointer the script only
// tests against null.
char panelAccepted[] = "OK";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Why a panel file named with a grave accent may not be found: a script sends
// each single quote of a text as one, so a folder whose path holds an
// apostrophe cannot be named in a command. Empty when that is not the cause.
std::string apostropheHint(const std::filesystem::path& path) {
    std::string meant = path.string();
    if (meant.find('`') == std::string::npos) return {};
    std::replace(meant.begin(), meant.end(), '`', '\'');
    if (!std::filesystem::exists(meant)) return {};
    return " (" + meant +
           " exists: a command cannot hold a single quote, so the script sent each as `; "
           "use a panels folder whose path has no apostrophe)";
}

}  // namespace

Panel* HostState::panel(const std::string& id) const {
    const auto found = panels.find(id);
    return found == panels.end() ? nullptr : found->second.get();
}

void HostState::route(Device& device, int32_t source, int32_t destination, std::vector<HostMessage>& raised) {
    device.crosspoints[destination] = source;
    if (!device.watched(destination)) return;
    HostMessage report;
    report.type = ulvo_revertive;
    report.device = device.number;
    report.index = destination;
    report.value = source;
    report.info = device.sourceName(source);
    raised.push_back(std::move(report));
}

Panel* CommandExecutor::addressedPanel(const CommandText& command, std::size_t field,
                                       CommandOutcome& outcome) {
    Panel* target = state_.panel(command.text(field));
    if (!target)
        outcome.breaches.push_back({Rule::loadedPanel, command.word + " addresses panel " +
                                                           command.text(field) + ", which is not loaded"});
    return target;
}

ControlState* CommandExecutor::addressedControl(const CommandText& command, std::size_t panelField,
                                                CommandOutcome& outcome, Panel** owner) {
    Panel* target = addressedPanel(command, panelField, outcome);
    if (!target) return nullptr;
    const std::string& name = command.text(panelField + 1);
    ControlState* control = target->find(name);
    if (!control)
        outcome.breaches.push_back({Rule::knownControl, command.word + " addresses control " + name +
                                                            ", which panel " + target->id() + " (" +
                                                            target->file().path + ") does not carry"});
    if (owner) *owner = target;
    return control;
}

Panel* CommandExecutor::showOrLoad(const std::string& id, const std::string& file, bool show,
                                   CommandOutcome& outcome) {
    const std::string& path = panelPath(file);
    Panel* known = state_.panel(id);
    if (!known || known->file().path != path) {
        PanelSpec declared;
        try {
            declared = readPanelFile(path);
        } catch (const InputError& error) {
            outcome.inputError =
                InputError(error.where(), "panel " + id + " cannot be " + (show ? "shown" : "loaded") + ": " +
                                              error.message() + apostropheHint(path));
            return nullptr;
        }
        if (known)
            outcome.notes.push_back("panel " + id + " now holds " + path + " instead of " +
                                    known->file().path);
        auto fresh = std::make_unique<Panel>(id, std::move(declared));
        known = fresh.get();
        state_.panels[id] = std::move(fresh);
    }
    if (show) known->shown = true;
    return known;
}

const std::string& CommandExecutor::panelPath(const std::string& file) {
    const auto known = panelPaths_.find(file);
    if (known != panelPaths_.end()) return known->second;
    // A script names a handful of files; one naming ever new ones is not
    // remembered without end.
    constexpr std::size_t remembered = 64;
    if (panelPaths_.size() == remembered) panelPaths_.clear();
    // A bare file name is looked for in the panels folder; a path (the script's
    // path text before it) stands as given.
    const std::filesystem::path named(file);
    const bool bare = !named.has_parent_path();
    const std::filesystem::path path =
        bare && !state_.panelsFolder.empty() ? state_.panelsFolder / named : named;
    return panelPaths_.emplace(file, path.string()).first->second;
}

// ---- one handler a command word

void CommandExecutor::lookUpDevice(const CommandText& command, CommandOutcome& outcome) {
    if (const Device* device = state_.studio.device(command.text(0))) {
        outcome.reply = std::to_string(device->number);
        if (device->offset) outcome.reply->append(" ").append(std::to_string(device->offset));
    } else {
        outcome.notes.push_back("the studio has no instrument called '" + command.text(0) + "'");
    }
}

void CommandExecutor::readName(const CommandText& command, CommandOutcome& outcome) {
    const Device* device = state_.studio.device(command.number(0));
    const int32_t database = command.number(1), index = command.number(2);
    if (!device) {
        outcome.notes.push_back("the studio has no device " + command.text(0));
    } else if (const auto entry = device->entry(database, index)) {
        outcome.reply = *entry;
    } else if (index >= 1 && index <= device->size(database)) {
        outcome.reply = std::string();
    } else {
        outcome.notes.push_back(device->name + " database " + command.text(1) + " has no entry " +
                                command.text(2));
    }
}

void CommandExecutor::getProperty(const CommandText& command, CommandOutcome& outcome) {
    Panel* owner = nullptr;
    if (const ControlState* control = addressedControl(command, 0, outcome, &owner))
        outcome.reply = owner->propertyReply(*control, command.text(2));
}

void CommandExecutor::listControls(const CommandText& command, CommandOutcome& outcome) {
    const Panel* target = addressedPanel(command, 0, outcome);
    if (!target) return;
    std::string list;
    for (const auto& control : target->controls())
        if (control.declared->name.rfind(command.text(1), 0) == 0)
            list += (list.empty() ? "" : ",") + control.declared->name;
    outcome.reply = list;
}

void CommandExecutor::showPanel(const CommandText& command, CommandOutcome& outcome) {
    if (showOrLoad(command.text(0), command.text(1), true, outcome)) outcome.result = panelAccepted;
}

void CommandExecutor::loadPanel(const CommandText& command, CommandOutcome& outcome) {
    if (showOrLoad(command.text(0), command.text(1), false, outcome)) outcome.result = panelAccepted;
}

void CommandExecutor::removePanel(const CommandText& command, CommandOutcome& outcome) {
    if (Panel* target = state_.panel(command.text(0))) {
        target->shown = false;
        outcome.result = panelAccepted;
    } else {
        outcome.notes.push_back("panel " + command.text(0) + " is not loaded; there is nothing to remove");
    }
}

void CommandExecutor::setProperty(const CommandText& command, CommandOutcome& outcome) {
    Panel* owner = nullptr;
    ControlState* control = addressedControl(command, 1, outcome, &owner);
    if (!control) return;
    const std::string& setting = command.text(0);
    const auto equals = setting.find('=');
    const std::string name = equals == std::string::npos ? "text" : trim(setting.substr(0, equals));
    const std::string value = equals == std::string::npos ? setting : trim(setting.substr(equals + 1));
    Reaction reaction = owner->setProperty(*control, name, value, state_.studio, state_.now);
    outcome.notes = std::move(reaction.notes);
    for (const auto& raised : reaction.events) {
        HostMessage message;
        message.type = ulvo_button;
        message.panel = owner->id();
        message.control = control->declared->name;
        message.event = raised;
        outcome.raised.push_back(std::move(message));
    }
    if (!reaction.route) return;
    const auto [source, destination] = *reaction.route;
    const ControlSpec& selector = *control->declared;
    Device* device = state_.studio.device(selector.device);
    const bool made = device && device->hasDestination(destination) && device->hasSource(source);
    outcome.effects.routes.push_back(
        {selector.device, device ? device->number : 0, source, destination, {}, selector.name, made});
    if (made) {
        outcome.notes.push_back(selector.name + " routes source " + std::to_string(source) +
                                " to destination " + std::to_string(destination) + " on " + device->name);
        state_.route(*device, source, destination, outcome.raised);
    } else {
        outcome.notes.push_back(selector.name + " cannot route source " + std::to_string(source) + " on '" +
                                selector.device + "'");
    }
}

void CommandExecutor::switchControl(const CommandText& command, CommandOutcome& outcome, bool enabled) {
    ControlState* control = addressedControl(command, 0, outcome, nullptr);
    if (!control) return;
    control->enabled = enabled;
    outcome.effects.switched = ControlSwitched{command.text(0), command.text(1), enabled};
}

void CommandExecutor::enableControl(const CommandText& command, CommandOutcome& outcome) {
    switchControl(command, outcome, true);
}

void CommandExecutor::disableControl(const CommandText& command, CommandOutcome& outcome) {
    switchControl(command, outcome, false);
}

void CommandExecutor::startOrStopTimer(const CommandText& command, CommandOutcome& outcome) {
    const int32_t id = command.number(0);
    const int32_t interval = command.fields.size() > 1 ? command.number(1) : 0;
    if (interval > 0) {
        state_.timers[id] = HostTimer{interval, state_.now + interval, ++state_.timersStarted};
        return;
    }
    if (command.fields.size() > 1)
        outcome.notes.push_back("an interval of " + command.text(1) + " stops the timer");
    state_.timers.erase(id);
}

Device* CommandExecutor::addressedRouter(const CommandText& command, CommandOutcome& outcome) {
    Device* device = state_.studio.device(command.number(0));
    if (device && device->router) return device;
    outcome.notes.push_back("the studio has no router " + command.text(0) + "; " + command.word +
                            " does nothing");
    return nullptr;
}

void CommandExecutor::watchRouter(const CommandText& command, CommandOutcome& outcome) {
    Device* device = addressedRouter(command, outcome);
    if (!device) return;
    const bool adding = command.fields.size() == 4;
    if (!adding) device->watches.clear();
    device->watches.push_back({command.number(1), command.number(2)});
}

void CommandExecutor::pollRouter(const CommandText& command, CommandOutcome& outcome) {
    const Device* device = addressedRouter(command, outcome);
    if (!device) return;
    const int32_t first = std::max(command.number(1), 1);
    const int32_t last = std::min(command.number(2), device->size(1));
    if (first > last) return;
    HostMessage answer;
    answer.type = ulvo_revertive;
    answer.device = device->number;
    answer.index = first;
    answer.poll = true;
    answer.through = last;
    outcome.raised.push_back(std::move(answer));
}

void CommandExecutor::unwatchRouter(const CommandText& command, CommandOutcome& outcome) {
    if (Device* device = addressedRouter(command, outcome)) device->watches.clear();
}

void CommandExecutor::makeRoute(const CommandText& command, CommandOutcome& outcome) {
    Device* device = addressedRouter(command, outcome);
    const int32_t source = command.number(1), destination = command.number(2);
    const bool made = device && device->hasDestination(destination) && device->hasSource(source);
    const Device* named = state_.studio.device(command.number(0));
    outcome.effects.routes.push_back(
        {named ? named->name : command.text(0), command.number(0), source, destination,
         command.fields.size() > 3 ? command.text(3) : std::string(), std::string(), made});
    if (!device) return;
    if (made) {
        state_.route(*device, source, destination, outcome.raised);
    } else {
        outcome.notes.push_back(device->name + " has no crosspoint from source " + command.text(1) +
                                " to destination " + command.text(2) + "; the route is not made");
    }
}

void CommandExecutor::closing(const CommandText&, CommandOutcome& outcome) { outcome.closing = true; }

CommandOutcome CommandExecutor::execute(const CommandText& command) {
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
    CommandOutcome outcome;
    outcome.reading = handsBack(command.form->reply);
    for (const auto& handler : handlers) {
        if (command.form->command != handler.command) continue;
        (this->*handler.run)(command, outcome);
        break;
    }
    return outcome;
}
