#pragma once
/// @file
/// What the control's library shows to hosts.

/// Marks what hosts can link against. The library is built with hidden
/// visibility, so only what carries it is visible: the control
/// (control/kiv_zip.h) and the host hook for its questions
/// (dialogs/dialog_factory.h). Everything else stays inside Kiv_ZipControl.ocx.
#define KIVZIP_EXPORT __attribute__((visibility("default")))
