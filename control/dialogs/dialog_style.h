#pragma once
// Shared look of the prompt dialogs: their font and the twips of their
// original layouts turned into pixels.
#include <QFont>
#include <QRect>

class QWidget;

namespace kiv {

// 15 twips to a pixel.
constexpr int TwipsToPixels(int twips) {
    return twips / 15;
}

// A rectangle given in twips (left, top, width, height).
inline QRect TwipsRect(int left, int top, int width, int height) {
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

// Tahoma 8.25 pt where the system has it, else the nearest sans-serif face.
QFont DialogFont();

// Registers the dialogs' artwork; safe to call any number of times.
void LoadDialogResources();

// A fixed-size dialog window with a title bar and a close box only.
void MakeFixedDialog(QWidget *dialog, int clientWidthTwips, int clientHeightTwips);

}  // namespace kiv
