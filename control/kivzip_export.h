#pragma once
// What the control's library shows to hosts. The library is built with hidden
// visibility, so only what carries KIVZIP_EXPORT can be linked against: the
// control (control/kiv_zip.h) and the host hook for its questions
// (dialogs/dialog_factory.h). Everything else stays inside Kiv_ZipControl.ocx.
#define KIVZIP_EXPORT __attribute__((visibility("default")))
