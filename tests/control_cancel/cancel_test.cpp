// CancelJob: a job stops before its next file, files already written stay
// whole, an updated archive keeps its old contents, and a cancel made outside
// a job is not held against the next one.
//
// A host reaches the control during a job only through its events and the
// questions it asks. The engines work several files ahead of what they
// report, so the extraction test cancels from inside the overwrite question
// (asked before the next file starts) and the archiving test gives the
// engine more data than it keeps in flight.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "control/kiv_zip.h"
#include "control_test_env.h"
#include "dialogs/dialog_factory.h"

namespace {
namespace fs = std::filesystem;

QString Q(const fs::path &p) {
    return QString::fromStdString(p.string());
}

std::string Name(int i) {
    return "f" + std::to_string(i) + ".txt";
}

// Entries f0.txt ... written by Python's zipfile, each holding "entry N".
void MakeArchive(const fs::path &archive, int files) {
    const auto result = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        z.writestr('f%d.txt' % i, 'entry %d\n' % i)
)",
                                           {archive.string(), std::to_string(files)});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Answers every overwrite question with yes, pressing the host's Cancel
// button (CancelJob) while the question is up.
class CancellingFactory : public kiv::DefaultDialogFactory {
  public:
    explicit CancellingFactory(Kiv_Zip *zip) : zip_(zip) {}
    std::unique_ptr<kiv::OverwriteQuestion> NewOverwriteDialog() override {
        struct Question : kiv::OverwriteQuestion {
            Kiv_Zip *zip;
            void SetTheCaption(const QString &) override {}
            void Ask(QWidget *) override { zip->CancelJob(); }
            int32_t Response() const override { return 6; }  // yes
            bool ApplyToAll() const override { return false; }
        };
        auto question = std::make_unique<Question>();
        question->zip = zip_;
        return question;
    }

  private:
    Kiv_Zip *zip_;
};

TEST(CancelJob, ExtractionStopsBeforeTheNextFile) {
    kivtest::ControlTestEnvironment env;
    constexpr int kFiles = 5;
    const fs::path archive = env.WorkDir() / "a.zip";
    MakeArchive(archive, kFiles);
    const fs::path out = env.WorkDir() / "out";
    fs::create_directories(out);
    for (int i = 0; i < kFiles; ++i) kivtest::WriteFile(out / Name(i), "old\n");

    Kiv_Zip zip;
    auto previous = kiv::DialogFactory::Install(std::make_unique<CancellingFactory>(&zip));
    int status = -1;
    QObject::connect(
        &zip, &Kiv_Zip::UnZipComplete,
        [&status](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &) { status = code; });
    const bool ok = zip.UnzipFile(Q(archive), Q(out), true, QString(), true);
    kiv::DialogFactory::Install(std::move(previous));

    EXPECT_FALSE(ok);
    EXPECT_EQ(status, Kiv_Zip::UnZipErrUserCancel);
    // The file whose question was answered is written; none after it.
    EXPECT_EQ(kivtest::ReadFile(out / Name(0)), "entry 0\n");
    for (int i = 1; i < kFiles; ++i) EXPECT_EQ(kivtest::ReadFile(out / Name(i)), "old\n") << i;
}

TEST(CancelJob, UpdateStopsAndKeepsTheOldArchive) {
    kivtest::ControlTestEnvironment env;
    const fs::path archive = env.WorkDir() / "a.zip";
    MakeArchive(archive, 3);
    const std::string before = kivtest::ReadFile(archive);
    // More than the engine compresses ahead (it reports the first file only
    // once its budget is used): sparse files, so they cost no disk.
    const fs::path source = env.WorkDir() / "new";
    fs::create_directories(source);
    Kiv_Zip zip;
    constexpr int kNewFiles = 24;
    for (int i = 0; i < kNewFiles; ++i) {
        const fs::path file = source / Name(i);
        kivtest::WriteFile(file, "");
        fs::resize_file(file, 8u << 20);
        zip.AddFileToZip(Q(file));
    }
    int status = -1;
    int progress = 0;
    QObject::connect(&zip, &Kiv_Zip::ZipProgress, [&zip, &progress] {
        ++progress;
        zip.CancelJob();
    });
    QObject::connect(
        &zip, &Kiv_Zip::ZipComplete,
        [&status](Kiv_Zip::kiv_ZipErrorCodes code, const QString &) { status = code; });
    EXPECT_FALSE(zip.ZipSingleFile(Q(archive), QString(), QString(), false));
    EXPECT_EQ(status, Kiv_Zip::zipErrUserCancel);
    EXPECT_LT(progress, kNewFiles);
    EXPECT_TRUE(kivtest::ReadFile(archive) == before) << "the archive changed";
}

TEST(CancelJob, OutsideAJobItIsForgotten) {
    kivtest::ControlTestEnvironment env;
    const fs::path archive = env.WorkDir() / "a.zip";
    MakeArchive(archive, 3);
    Kiv_Zip zip;
    zip.CancelJob();
    const fs::path out = env.WorkDir() / "out";
    EXPECT_TRUE(zip.UnzipFile(Q(archive), Q(out)));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(out / Name(i))) << i;
}

}  // namespace
