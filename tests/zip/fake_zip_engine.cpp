// The stand-in zip engine (see fake_zip_engine.h).
#include "fake_zip_engine.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "engines/zip/kivzip.h"

namespace {

FakeZipState g_state;
ZipCallbackTable g_callbacks{};

// The record is three text pointers, 28 integers and the level byte; read
// it by position so the fake checks the layout the bridge fills.
constexpr size_t kFlagsOffset = 3 * sizeof(char *);
constexpr size_t kLevelOffset = kFlagsOffset + 28 * sizeof(int32_t);
static_assert(sizeof(ZipOptions) >= kLevelOffset + 1);

std::optional<std::string> Text(const char *text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void RunStep(FakeZipStep &step) {
    switch (step.kind) {
        case FakeZipStep::Print: {
            std::string bytes = step.text;
            if (bytes.size() < step.length)
                bytes.resize(step.length, '\0');
            step.result = g_callbacks.print(bytes.data(), step.length);
            break;
        }
        case FakeZipStep::Comment: {
            std::string buffer(256 + kFakeBufferSlack, kFakeGuardByte);
            step.result = g_callbacks.comment(buffer.data());
            step.buffer = buffer;
            break;
        }
        case FakeZipStep::Password: {
            std::string buffer(
                static_cast<size_t>(step.size > 0 ? step.size : 0) + kFakeBufferSlack,
                kFakeGuardByte);
            step.result =
                g_callbacks.password(buffer.data(), step.size, "Enter password: ", "a.txt");
            step.buffer = buffer;
            break;
        }
        case FakeZipStep::Service:
            step.result = g_callbacks.service(step.text.c_str(), step.length);
            break;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeZipState *FakeZip_State() {
    return &g_state;
}

__attribute__((visibility("default"))) int32_t ZpInit(ZipCallbackTable *callbacks) {
    g_state.calls.push_back("ZpInit");
    g_callbacks = *callbacks;
    g_state.callbacksComplete =
        callbacks->print && callbacks->comment && callbacks->password && callbacks->service;
    return 1;
}

__attribute__((visibility("default"))) int32_t ZpSetOptions(ZipOptions *options) {
    g_state.calls.push_back("ZpSetOptions");
    const char *const *texts = reinterpret_cast<const char *const *>(options);
    g_state.text0 = Text(texts[0]);
    g_state.rootFolder = Text(texts[1]);
    g_state.text2 = Text(texts[2]);
    std::memcpy(g_state.flags.data(), reinterpret_cast<const char *>(options) + kFlagsOffset,
                sizeof(int32_t) * 28);
    g_state.level =
        static_cast<unsigned char>(reinterpret_cast<const char *>(options)[kLevelOffset]);
    return 1;
}

__attribute__((visibility("default"))) int32_t ZpGetOptions(ZipOptions *) {
    g_state.calls.push_back("ZpGetOptions");
    return 1;
}

__attribute__((visibility("default"))) int32_t ZpArchive(int32_t count, char *archive,
                                                         char **table) {
    g_state.calls.push_back("ZpArchive");
    g_state.count = count;
    g_state.archivePath = Text(archive);
    g_state.table.clear();
    // The basic table, or one of the job's length when option field 44 says so.
    const int slots = g_state.flags[8] == KIVZIP_LONG_FILE_TABLE ? count + 1 : 1024;
    for (int i = 0; i < slots; ++i) g_state.table.push_back(Text(table[i]));
    char folder[PATH_MAX];
    g_state.currentFolder = ::getcwd(folder, sizeof folder) ? folder : "";
    for (FakeZipStep &step : g_state.script) RunStep(step);
    if (g_state.duringArchive)
        g_state.duringArchive();
    return g_state.status;
}

}  // extern "C"
