// A panel script in its smallest useful form: one panel with a button and two
// displays, a timer, a device look-up and a query a parent panel can make.
//
// The Start button counts seconds on the Seconds display; pressed again, it
// stops the count. The Destination display names destination 1 of the studio's
// router. A parent panel asks "seconds" and gets the count back.
//
// Copy this folder to begin a script of your own: rename the class, the panel
// file and the controls, and keep one small function per control or event.
#include "framework/ulvo_entry_point.h"
#include "framework/ulvo_script_helper.h"

namespace {

// The panel, its file and its controls, as the panel file names them.
constexpr const char* panelId = "1";
constexpr const char* panelFile = "Template.ulvo_ui";
constexpr const char* startButton = "Start";
constexpr const char* secondsDisplay = "Seconds";
constexpr const char* destinationDisplay = "Destination";

// The router the panel names a destination of (database 1 holds destination names).
constexpr const char* routerName = "Main Router";
constexpr int32_t destinationNames = 1;
constexpr int32_t shownDestination = 1;

// The seconds timer.
constexpr int32_t secondsTimer = 1;
constexpr int32_t secondsInterval = 1000;  // ms

}  // namespace

class TemplateScript : public ulvo_script_helper {
public:
    // Start-up: find the router, show the panel and fill its displays.
    TemplateScript(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {
        lookupDevice(routerName, &router_);
        showPanel(panelId, panelFile, "");
        ulvo_string name("---");
        readDatabaseName(router_, destinationNames, shownDestination, name);
        setControlProperty("text", name, panelId, destinationDisplay);
        showSeconds();
    }

    // Shutdown: no timer may outlive the script.
    ~TemplateScript() override {
        if (counting_) stopTimer(secondsTimer);
    }

    void onButton(ButtonNotice& notice) override {
        if (notice.panel() == panelId && notice.control() == startButton) onStart();
    }

    void onTimer(int32_t id) override {
        if (id == secondsTimer) onSecond();
    }

    // "_commands" lists the queries; "seconds" answers the count. Anything
    // else gets no reply.
    ulvo_string onParent(ParentNotice& notice) override {
        const ulvo_string command = notice.command();
        if (command == "_commands") return "seconds";
        if (command == "seconds") return ulvo_string(seconds_);
        return {};
    }

    // The template watches no router.
    void onRevertive(RevertiveNotice&) override {}

private:
    // Start: counting begins, or stops where it is; the button shows which.
    void onStart() {
        counting_ = !counting_;
        if (counting_) {
            startTimer(secondsTimer, secondsInterval);
        } else {
            stopTimer(secondsTimer);
        }
        setControlProperty("statesheet", counting_ ? "ZK_TakeHigh" : "ZK_TakeLow", panelId, startButton);
    }

    // One tick: one second more.
    void onSecond() {
        ++seconds_;
        showSeconds();
    }

    void showSeconds() { setControlProperty("text", ulvo_string(seconds_), panelId, secondsDisplay); }

    int32_t router_ = 0;
    int32_t seconds_ = 0;
    bool counting_ = false;
};

ULVO_ENTRY_POINT(TemplateScript)
