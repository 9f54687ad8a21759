/* A host written in C from the byte layout alone, as a facility's host built
 * with another compiler sees the script: it loads kavrin.dll with LoadLibrary,
 * hands it a callback object laid out as a Microsoft-ABI C++ object (a vtable
 * pointer; slot 0 the scalar deleting destructor, slot 1 callback, both
 * __thiscall), builds every record byte for byte at its documented 32-bit
 * offset, and checks what the script sends back.
 *
 *   kavrin_conformance [path of kavrin.dll]
 *
 * It writes its studio's configuration files under the temporary folder and
 * points QV_ROOT and QV_SYSTEM at them as Windows paths. Prints one line per
 * check and then "N passed, M failed"; the exit code is 0 only when nothing
 * failed. */

#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- The binary interface, as offsets and slots -------------------------- */

/* GCC applies __thiscall to C functions too (this in ECX, the callee pops its
 * arguments) and only warns that C has no classes. */
#pragma GCC diagnostic ignored "-Wattributes"

enum { msgCommand = 0, msgRevertive = 1, msgButton = 2, msgParent = 3, msgTimer = 4, msgRelease = 5 };

/* Revertive record: device, database, index, value, then the text inline. */
enum { revDevice = 0, revDatabase = 4, revIndex = 8, revValue = 12, revInfo = 16 };
/* Button record: two unread words, then pointers to panel, control, event. */
enum { btnPanel = 8, btnControl = 12, btnEvent = 16, btnSize = 20 };
/* Parsed event text: command, 32 parts, value, count, hasValue, buffer. */
enum {
    evCommand = 0,
    evParts = 4,
    evValue = 132,
    evCount = 136,
    evHasValue = 140,
    evBuffer = 144,
    evSize = 148
};

typedef struct HostObject HostObject;

typedef struct HostVtable {
    void*(__thiscall* destroy)(HostObject* self, unsigned flags);        /* slot 0 */
    char*(__thiscall* callback)(HostObject* self, void* data, int type); /* slot 1 */
} HostVtable;

/* The script's own object seen from outside: a vtable pointer first. */
typedef void*(__thiscall* ScriptDestroy)(void* self, unsigned flags);
typedef char*(__thiscall* ScriptCallback)(void* self, void* data, int type);
typedef void*(__cdecl* LoadScript)(void* host, const char* path);

/* ---- Checks ---------------------------------------------------------------- */

static int passed;
static int failed;

static void check(int ok, const char* name, const char* detailFormat, ...) {
    if (ok) {
        ++passed;
        printf("ok - %s\n", name);
        return;
    }
    ++failed;
    printf("FAIL - %s", name);
    if (detailFormat) {
        va_list args;
        va_start(args, detailFormat);
        printf(": ");
        vprintf(detailFormat, args);
        va_end(args);
    }
    printf("\n");
}

/* ---- The host --------------------------------------------------------------- */

enum { maxCommands = 256, maxReplies = 64 };

struct HostObject {
    const HostVtable* vtable; /* must stay the first member: this is the C++ object's vptr */
    char* commands[maxCommands];
    int commandCount;
    char* replies[maxReplies]; /* handed out and not yet handed back */
    int replyCount;
    int releases;     /* type 5 received, null ones included */
    int violations;   /* a stray or second hand-back, another message type, a null command */
    int destroyCalls; /* the script must never destroy its host */
    int afterClosing; /* commands received after "AS" */
    int closed;
};

/* The studio's device numbers. 7 and 1234 show the zero-filled and the
 * four-digit configuration file names. */
enum {
    packager = 7,
    ctaSdi = 12,
    ctaAudio = 13,
    ctaTimecode = 1234,
    carNames = 15,
    carXpts = 16,
    carSdi = 17,
    carAudio = 18
};

static const struct {
    const char* name;
    int device;
} instruments[] = {
    {"CTA ULVO Packager", packager},      {"CTA SDI Router", ctaSdi},      {"CTA Audio Router", ctaAudio},
    {"CTA Timecode Router", ctaTimecode}, {"CAR Package Names", carNames}, {"CAR Package XPTS", carXpts},
    {"CAR SDI Router", carSdi},           {"CAR Audio Router", carAudio},
};

static const int lineIndex = 40;               /* "value" of torvale.CAR_to_CTA_Line1 */
static const char* const lineEntry = "121,57"; /* its entry in database 1 of CAR Package XPTS */

static char* handOut(HostObject* host, const char* text) {
    char* reply = (char*)malloc(strlen(text) + 1);
    strcpy(reply, text);
    if (host->replyCount < maxReplies) host->replies[host->replyCount++] = reply;
    return reply;
}

static int takeBack(HostObject* host, char* reply) {
    for (int i = 0; i < host->replyCount; ++i) {
        if (host->replies[i] == reply) {
            host->replies[i] = host->replies[--host->replyCount];
            free(reply);
            return 1;
        }
    }
    return 0;
}

/* The reply to a reading command, or null. Names: "Src n" in database 0 and
 * "Dst n" in database 1 of a router. */
static char* answer(HostObject* host, const char* command) {
    static char accepted[] = "ok"; /* "PS", "PI", "PR": tested against null only */
    char text[128];
    if (strncmp(command, "SD '", 4) == 0) {
        for (size_t i = 0; i < sizeof instruments / sizeof instruments[0]; ++i) {
            snprintf(text, sizeof text, "SD '%s'", instruments[i].name);
            if (strcmp(command, text) == 0) {
                snprintf(text, sizeof text, "%d", instruments[i].device);
                return handOut(host, text);
            }
        }
        return NULL;
    }
    int device, database, index;
    if (sscanf(command, "RN %d %d %d", &device, &database, &index) == 3) {
        if (device == carXpts && database == 1 && index == lineIndex) return handOut(host, lineEntry);
        if (device != ctaSdi && device != ctaAudio) return NULL;
        snprintf(text, sizeof text, "%s %d", database == 0 ? "Src" : "Dst", index);
        return handOut(host, text);
    }
    if (strncmp(command, "PS ", 3) == 0 || strncmp(command, "PI ", 3) == 0 ||
        strncmp(command, "PR ", 3) == 0) {
        return accepted;
    }
    return NULL;
}

static char* __thiscall hostCallback(HostObject* host, void* data, int type) {
    if (type == msgRelease) {
        ++host->releases;
        if (data && !takeBack(host, (char*)data)) ++host->violations;
        return NULL;
    }
    if (type != msgCommand || !data) {
        ++host->violations;
        return NULL;
    }
    const char* command = (const char*)data;
    if (host->closed) ++host->afterClosing;
    if (strcmp(command, "AS") == 0) host->closed = 1;
    if (host->commandCount < maxCommands) {
        host->commands[host->commandCount] = (char*)malloc(strlen(command) + 1);
        strcpy(host->commands[host->commandCount++], command);
    }
    return answer(host, command);
}

static void* __thiscall hostDestroy(HostObject* host, unsigned flags) {
    (void)flags;
    ++host->destroyCalls;
    return host;
}

static const HostVtable hostVtable = {hostDestroy, hostCallback};

static void forgetCommands(HostObject* host) {
    for (int i = 0; i < host->commandCount; ++i) free(host->commands[i]);
    host->commandCount = 0;
}

/* Checks that the commands since the last check are exactly `expected`
 * (null-terminated), then forgets them. */
static void expectCommands(HostObject* host, const char* name, const char* const* expected) {
    int count = 0;
    while (expected[count]) ++count;
    int first = -1;
    for (int i = 0; i < count || i < host->commandCount; ++i) {
        if (i >= count || i >= host->commandCount || strcmp(expected[i], host->commands[i]) != 0) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        check(1, name, NULL);
    } else {
        check(0, name, "command %d is \"%s\", expected \"%s\" (%d received, %d expected)", first + 1,
              first < host->commandCount ? host->commands[first] : "(none)",
              first < count ? expected[first] : "(none)", host->commandCount, count);
    }
    forgetCommands(host);
}

/* ---- Talking to the script --------------------------------------------------- */

typedef struct Script {
    void* object;
    HostObject* host;
} Script;

/* Slot n of the object's vtable: the first word of the object points at it. */
typedef void (*Slot)(void);
static Slot slotOf(void* object, int n) { return (*(Slot**)object)[n]; }

static char* deliver(Script* script, void* data, int type) {
    ScriptCallback callback = (ScriptCallback)slotOf(script->object, 1);
    char* result = callback(script->object, data, type);
    /* Every reply the script read inside the call must be back by now. */
    if (script->host->replyCount != 0) {
        check(0, "replies handed back inside the call", "%d outstanding after a message of type %d",
              script->host->replyCount, type);
        script->host->replyCount = 0;
    }
    return result;
}

static void writeLittle32(unsigned char* at, uint32_t value) {
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

static void writePointer(unsigned char* at, const void* pointer) {
    writeLittle32(at, (uint32_t)(uintptr_t)pointer);
}

static void sendRevertive(Script* script, int type, int device, int database, int index, int value,
                          const char* info) {
    unsigned char record[revInfo + 64];
    memset(record, 0xCC, sizeof record); /* nothing the script does not read is zero by luck */
    writeLittle32(record + revDevice, (uint32_t)device);
    writeLittle32(record + revDatabase, (uint32_t)database);
    writeLittle32(record + revIndex, (uint32_t)index);
    writeLittle32(record + revValue, (uint32_t)value);
    memcpy(record + revInfo, info, strlen(info) + 1);
    deliver(script, record, type);
}

/* A button event whose event text the host has parsed as `command`=`value`. */
static void sendButton(Script* script, const char* panel, const char* control, const char* command,
                       const char* value) {
    static const char empty[] = "";
    unsigned char event[evSize];
    unsigned char record[btnSize];
    memset(event, 0xCC, sizeof event);
    writePointer(event + evCommand, command);
    for (int i = 0; i < 32; ++i) writePointer(event + evParts + 4 * i, empty);
    writePointer(event + evValue, value);
    writeLittle32(event + evCount, 0);
    event[evHasValue] = 1; /* one byte; the padding after it stays as it is */
    writePointer(event + evBuffer, NULL);
    memset(record, 0xCC, sizeof record);
    writePointer(record + btnPanel, panel);
    writePointer(record + btnControl, control);
    writePointer(record + btnEvent, event);
    deliver(script, record, msgButton);
}

static void sendTick(Script* script, int timer) { deliver(script, (void*)(uintptr_t)timer, msgTimer); }

/* ---- The studio's configuration files ------------------------------------------ */

static char root[MAX_PATH];

static void writeFile(const char* relative, const char* text) {
    char path[MAX_PATH * 2];
    snprintf(path, sizeof path, "%s\\%s", root, relative);
    FILE* file = fopen(path, "wb");
    if (!file) {
        check(0, "configuration file written", "%s", path);
        return;
    }
    fputs(text, file);
    fclose(file);
}

static void makeFolder(const char* relative) {
    char path[MAX_PATH * 2];
    snprintf(path, sizeof path, "%s%s%s", root, *relative ? "\\" : "", relative);
    CreateDirectoryA(path, NULL);
}

/* QV_ROOT\QV_SYSTEM\config\system\dev_%03d.ini for the four CTA routers, and
 * the line's entry in QV_ROOT\QV_SYSTEM\config\torvale.ini. Each file is
 * written as a facility engineer might: CRLF lines, other sections around,
 * names in another case. */
static void writeStudio(void) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    snprintf(root, sizeof root, "%skavrin-conformance-%lu", temp, (unsigned long)GetCurrentProcessId());
    makeFolder("");
    makeFolder("studio");
    makeFolder("studio\\config");
    makeFolder("studio\\config\\system");
    writeFile(
        "studio\\config\\system\\dev_007.ini",
        "[Device]\r\nName=CTA ULVO Packager\r\n\r\n[Database]\r\nDatabaseSize_0=32\r\nDatabaseSize_1=16\r\n");
    writeFile("studio\\config\\system\\dev_012.ini", "[Database]\r\nDatabaseSize_1=8\r\n");
    writeFile("studio\\config\\system\\dev_013.ini", "[ database ]\r\n  databasesize_1 = 6 \r\n");
    writeFile("studio\\config\\system\\dev_1234.ini", "[Database]\r\nDatabaseSize_1=\"4\"\r\n");
    writeFile("studio\\config\\torvale.ini",
              "[CAR_to_CTA_Line2]\r\nvalue=41\r\n[CAR_to_CTA_Line1]\r\nvalue=40\r\n");
}

static void setEnvironment(const char* name, const char* value) {
    char assignment[MAX_PATH * 2];
    snprintf(assignment, sizeof assignment, "%s=%s", name, value ? value : "");
    _putenv(assignment); /* "NAME=" removes the variable */
}

static void removeStudio(void) {
    static const char* const files[] = {
        "studio\\config\\system\\dev_007.ini", "studio\\config\\system\\dev_012.ini",
        "studio\\config\\system\\dev_013.ini", "studio\\config\\system\\dev_1234.ini",
        "studio\\config\\torvale.ini",
    };
    static const char* const folders[] = {"studio\\config\\system", "studio\\config", "studio", ""};
    char path[MAX_PATH * 2];
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        snprintf(path, sizeof path, "%s\\%s", root, files[i]);
        DeleteFileA(path);
    }
    for (size_t i = 0; i < sizeof folders / sizeof folders[0]; ++i) {
        snprintf(path, sizeof path, "%s%s%s", root, *folders[i] ? "\\" : "", folders[i]);
        RemoveDirectoryA(path);
    }
}

/* ---- The scenario ----------------------------------------------------------------- */

static const char* const startupCommands[] = {
    "SD 'CTA ULVO Packager'",
    "SD 'CTA SDI Router'",
    "SD 'CTA Audio Router'",
    "SD 'CTA Timecode Router'",
    "SD 'CAR Package Names'",
    "SD 'CAR Package XPTS'",
    "SD 'CAR SDI Router'",
    "SD 'CAR Audio Router'",
    "RN 16 1 40",
    "PS '50' 'C:\\Studio\\panels/panSwitch.ulvo_ui'",
    "PS '1' 'C:\\Studio\\panels/HomePanel.ulvo_ui'",
    "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'",
    "PI '2' 'C:\\Studio\\panels/PkgXYrouter.ulvo_ui'",
    "PI '3' 'C:\\Studio\\panels/VideoXY.ulvo_ui'",
    "PI '4' 'C:\\Studio\\panels/AudioXY.ulvo_ui'",
    "PI '5' 'C:\\Studio\\panels/Timecode.ulvo_ui'",
    "PI '6' 'C:\\Studio\\panels/CameraStatus.ulvo_ui'",
    "PI '7' 'C:\\Studio\\panels/PALrouter.ulvo_ui'",
    "PI '8' 'C:\\Studio\\panels/CARtoCTA.ulvo_ui'",
    "TP 'button.001=released' '2' 'Pkg_XY_Src_Grp'",
    "TP 'button.001=released' '2' 'Pkg_XY_Dest_Grp'",
    "TP 'button.001=released' '3' 'SrcGrp'",
    "TP 'button.001=released' '3' 'DestGrp'",
    "TP 'button.001=released' '4' 'SrcGrp'",
    "TP 'button.001=released' '4' 'DestGrp'",
    "TP 'button.001=released' '8' 'SrcGrp'",
    "RR 7 1 16",
    "RP 7 1 16",
    "RR 12 1 8",
    "RP 12 1 8",
    "RR 13 1 6",
    "RP 13 1 6",
    "RR 1234 1 4",
    "RP 1234 1 4",
    "RR 17 121 128",
    "RR 18 57 64",
    "RP 17 121 128",
    "RP 18 57 64",
    NULL,
};

static void* loadScript(LoadScript load, HostObject* host, const char* path) {
    memset(host, 0, sizeof *host);
    host->vtable = &hostVtable;
    return load(host, path);
}

static void checkStartup(Script* script) {
    expectCommands(script->host, "start-up commands, database sizes read from dev_%03d.ini", startupCommands);
    check(script->host->releases == 9 && script->host->violations == 0,
          "start-up hands back the 8 look-up replies and the line entry", "%d releases, %d violations",
          script->host->releases, script->host->violations);
}

static void checkVideoRoute(Script* script) {
    sendRevertive(script, msgRevertive, ctaSdi, 0, 5, 12, "Src 12");
    expectCommands(script->host, "a revertive for a destination not chosen sends nothing",
                   (const char* const[]){NULL});

    sendButton(script, "3", "DestBtn", "index", "5");
    expectCommands(script->host, "DestBtn 5 shows the destination and its present source",
                   (const char* const[]){
                       "RN 12 1 5",
                       "TP 'text=5' '3' 'DestID'",
                       "TP 'text=Dst 5' '3' 'DestName'",
                       "TP 'text=12' '3' 'CurSrcID'",
                       "RN 12 0 12",
                       "TP 'text=Src 12' '3' 'CurSrcName'",
                       NULL,
                   });

    sendButton(script, "3", "SourceBtn", "index", "7");
    expectCommands(script->host, "SourceBtn 7 arms the Take and shows the new source",
                   (const char* const[]){
                       "TP 'statesheet=ZK_TakeLow' '3' 'Take'",
                       "CE '3' 'Take'",
                       "ET 3 500",
                       "RN 12 0 7",
                       "TP 'text=7' '3' 'NewSrcID'",
                       "TP 'text=Src 7' '3' 'NewSrcName'",
                       NULL,
                   });

    sendTick(script, 3);
    sendTick(script, 3);
    sendTick(script, 3);
    expectCommands(script->host, "flash ticks of timer 3 (type 4) alternate the Take's look, high first",
                   (const char* const[]){
                       "TP 'statesheet=ZK_TakeHigh' '3' 'Take'",
                       "TP 'statesheet=ZK_TakeLow' '3' 'Take'",
                       "TP 'statesheet=ZK_TakeHigh' '3' 'Take'",
                       NULL,
                   });

    sendButton(script, "3", "Take", "button", "released");
    expectCommands(script->host, "Take stops the flash, routes 7 to 5 and offers Undo",
                   (const char* const[]){
                       "ET 3",
                       "TP 'statesheet=ZK_TakeLow' '3' 'Take'",
                       "CD '3' 'Take'",
                       "RC 12 7 5 ',' 0",
                       "TP 'index=0' '3' 'SourceBtn'",
                       "TP 'index=0' '3' 'DestBtn'",
                       "TP 'text=---' '3' 'DestID'",
                       "TP 'text=---' '3' 'DestName'",
                       "TP 'text=---' '3' 'CurSrcID'",
                       "TP 'text=---' '3' 'CurSrcName'",
                       "TP 'text=---' '3' 'NewSrcID'",
                       "TP 'text=---' '3' 'NewSrcName'",
                       "CE '3' 'Undo'",
                       NULL,
                   });

    sendRevertive(script, msgRevertive, ctaSdi, 0, 5, 7, "Src 7");
    expectCommands(script->host, "the revertive of the new route leaves the displays",
                   (const char* const[]){NULL});

    sendButton(script, "3", "Undo", "button", "released");
    expectCommands(script->host, "Undo routes the source from before the Take back",
                   (const char* const[]){"RC 12 12 5 ',' 0", "CD '3' 'Undo'", NULL});
}

static void checkParent(Script* script) {
    char* reply = deliver(script, (void*)"_events", msgParent);
    check(reply && strcmp(reply, "notify=*") == 0, "parent message _events is answered notify=*",
          "got \"%s\"", reply ? reply : "(null)");
    check(deliver(script, reply, msgRelease) == NULL, "the parent reply is handed back with type 5", NULL);

    check(deliver(script, (void*)"myParam=abc", msgParent) == NULL, "myParam=abc has no reply", NULL);
    reply = deliver(script, (void*)"return=myParam", msgParent);
    check(reply && strcmp(reply, "myParam=abc") == 0, "return=myParam gives the stored parameter",
          "got \"%s\"", reply ? reply : "(null)");
    deliver(script, reply, msgRelease);

    /* Never handed out by the script: it must leave it alone. */
    static char foreign[] = "not the script's";
    deliver(script, foreign, msgRelease);
    deliver(script, NULL, msgRelease);
    check(strcmp(foreign, "not the script's") == 0, "type 5 of a text the script never handed out is ignored",
          NULL);

    check(deliver(script, (void*)"x", 0) == NULL && deliver(script, (void*)"x", 8) == NULL &&
              deliver(script, (void*)"x", -1) == NULL,
          "types 0, 8 and -1 are answered with null", NULL);
    expectCommands(script->host, "parent messages send no command", (const char* const[]){NULL});
}

static void checkDestruction(Script* script) {
    /* Armed again, so that the shutdown has a flash timer to stop. */
    sendButton(script, "3", "DestBtn", "index", "5");
    sendButton(script, "3", "SourceBtn", "index", "7");
    forgetCommands(script->host);

    ScriptDestroy destroy = (ScriptDestroy)slotOf(script->object, 0);
    void* result = destroy(script->object, 1);
    check(result == script->object, "slot 0 with flags 1 returns the object", NULL);
    expectCommands(script->host, "destruction stops the flash, drops the CTA registrations, then \"AS\"",
                   (const char* const[]){"ET 3", "RU 7", "RU 12", "RU 13", "RU 1234", "AS", NULL});
    check(script->host->afterClosing == 0 && script->host->destroyCalls == 0,
          "nothing after \"AS\", and the host is never destroyed", "%d commands after, %d destroy calls",
          script->host->afterClosing, script->host->destroyCalls);
    check(script->host->violations == 0, "only commands and hand-backs reach the host, each reply back once",
          "%d violations", script->host->violations);
}

/* Without QV_SYSTEM no configuration file is read: every size is 0 and no
 * line is configured. */
static void checkIncompleteEnvironment(LoadScript load) {
    HostObject host;
    setEnvironment("QV_SYSTEM", NULL);
    Script script = {loadScript(load, &host, ""), &host};
    if (!script.object) {
        check(0, "the script loads without QV_SYSTEM", NULL);
        return;
    }
    int sawName = 0, sawEmptyWatch = 0, sawEmptyPoll = 0, sawLineAtZero = 0;
    for (int i = 0; i < host.commandCount; ++i) {
        sawName |= strncmp(host.commands[i], "RN ", 3) == 0;
        sawEmptyWatch |= strcmp(host.commands[i], "RR 12 1 0") == 0;
        sawEmptyPoll |= strcmp(host.commands[i], "RP 12 1 0") == 0;
        sawLineAtZero |= strcmp(host.commands[i], "RR 17 0 7") == 0;
    }
    check(!sawName && sawEmptyWatch && sawEmptyPoll && sawLineAtZero,
          "without QV_SYSTEM: sizes 0, no line entry read, the line watched from 0", NULL);
    forgetCommands(&host);
    ((ScriptDestroy)slotOf(script.object, 0))(script.object, 1);
    forgetCommands(&host);
}

/* A host may unload a script and load it again: the second copy starts as
 * the first did. */
static void checkReload(const char* library, HMODULE* module) {
    FreeLibrary(*module);
    *module = LoadLibraryA(library);
    LoadScript load =
        *module ? (LoadScript)(void (*)(void))GetProcAddress(*module, "load_ulvo_client_script") : NULL;
    check(load != NULL, "the script loads again after FreeLibrary", NULL);
    if (!load) return;
    setEnvironment("QV_SYSTEM", "studio");
    HostObject host;
    Script script = {loadScript(load, &host, "C:\\Studio\\panels"), &host};
    if (!script.object) {
        check(0, "the reloaded entry point returns a script", NULL);
        return;
    }
    expectCommands(&host, "the reloaded script starts up as the first did", startupCommands);
    ((ScriptDestroy)slotOf(script.object, 0))(script.object, 1);
    expectCommands(&host, "the reloaded script shuts down with \"AS\" last",
                   (const char* const[]){"RU 7", "RU 12", "RU 13", "RU 1234", "AS", NULL});
}

int main(int argc, char** argv) {
    const char* library = argc > 1 ? argv[1] : "kavrin.dll";
    setvbuf(stdout, NULL, _IONBF, 0);

    HMODULE module = LoadLibraryA(library);
    check(module != NULL, "LoadLibrary of the script", "%s: error %lu", library,
          (unsigned long)GetLastError());
    if (!module) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    LoadScript load = (LoadScript)(void (*)(void))GetProcAddress(module, "load_ulvo_client_script");
    check(load != NULL, "load_ulvo_client_script is exported under its plain name", NULL);

    writeStudio();
    setEnvironment("QV_ROOT", root);
    setEnvironment("QV_SYSTEM", "studio");

    if (load) {
        HostObject host;
        Script script = {loadScript(load, &host, "C:\\Studio\\panels"), &host};
        check(script.object != NULL, "the entry point returns a script", NULL);
        if (script.object) {
            checkStartup(&script);
            checkVideoRoute(&script);
            checkParent(&script);
            checkDestruction(&script);
        }
        forgetCommands(&host);
        checkIncompleteEnvironment(load);
        checkReload(library, &module);
    }

    removeStudio();
    if (module) FreeLibrary(module);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
