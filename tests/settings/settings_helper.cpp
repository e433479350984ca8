// A second process for the settings tests: writes at the same time as another
// one, or runs a control's whole life as a user without rights.
//
//   settings_helper race TAG COUNT   COUNT values and keys under HKCU\Software\Race
//   settings_helper cycle            create and destroy one control
//   settings_helper machine-write    try to write the remembered options' key
//                                    under the per-machine root; print the outcome
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "control/kiv_zip.h"
#include "platform/c_registry.h"
#include "runtime/kiv_error.h"

namespace {

int Race(const char *tag, int count) {
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(tag) + QString::number(i);
        try {
            cRegistry value;
            value.setClassKey(kiv::reg::kCurrentUser);
            value.setSectionKey("Software\\Race");
            value.setValueKey(name);
            value.setValueType(kiv::reg::kTypeDword);
            value.setValue(i);
            cRegistry key;
            key.setClassKey(kiv::reg::kCurrentUser);
            key.setSectionKey("Software\\Race\\Keys\\" + name);
            key.CreateKey();
        } catch (const kiv::KivError &e) {
            std::printf("%s: %d %s\n", qPrintable(name), e.Number(), qPrintable(e.Description()));
            return 1;
        }
    }
    return 0;
}

int MachineWrite() {
    cRegistry r;
    r.setClassKey(kiv::reg::kLocalMachine);
    r.setSectionKey("SOFTWARE\\Quenby\\OrvUnZip");
    r.setValueKey("UseFolderNames");
    std::printf("exists %d\n", r.KeyExists() ? 1 : 0);
    std::printf("value %d\n", r.Value().toInt());
    r.setValueType(kiv::reg::kTypeDword);
    try {
        r.setValue(QVariant::fromValue<short>(0));
        std::printf("written\n");
    } catch (const kiv::KivError &e) {
        std::printf("%d|%s|%s\n", e.Number(), qPrintable(e.Source()), qPrintable(e.Description()));
    }
    try {
        r.DeleteValue();
        std::printf("deleted\n");
    } catch (const kiv::KivError &e) {
        std::printf("%d|%s\n", e.Number(), qPrintable(e.Description()));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "race") == 0 && argc == 4)
        return Race(argv[2], std::atoi(argv[3]));
    if (std::strcmp(argv[1], "machine-write") == 0)
        return MachineWrite();
    if (std::strcmp(argv[1], "cycle") == 0) {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        auto control = std::make_unique<Kiv_Zip>();
        control.reset();
        std::printf("closed\n");
        return 0;
    }
    return 2;
}
